/*
 * Puts the rule list model, the filtered model of full blocks and the rule dialog through edits
 * and checks what each shows afterwards. Most model tests wrap the same three-rule list, change it
 * and compare the order numbers or the displayed rows. Where a model call opens the dialog, the
 * test queues a handler on a ModalDriver beforehand, since that call returns with the dialog's
 * outcome and leaves no later point to act on it. The handlers reach the widgets by object name,
 * so those names have to match the dialog's own.
 */
#include "modaldriver.h"
#include "testregistry.h"

#include "privacylistblockedmodel.h"
#include "privacylistmodel.h"
#include "privacyruledlg.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Sets type, action and value; the order and the stanza flags stay at the item's defaults until a
// list numbers it on append.
PrivacyListItem jidRule(const QString &jid, PrivacyListItem::RuleAction action)
{
    PrivacyListItem item;
    item.setType(PrivacyListItem::ByJid);
    item.setAction(action);
    item.setValue(jid);
    return item;
}

// Three rules numbered 100, 110, 120: a block, an allow by JID and the allow-all rule.
PrivacyList threeRules()
{
    // The append order fixes both row and number: eve is row 0 with 100, pal row 1 with 110, and
    // the default-constructed item, shown as "Else Allow All", row 2 with 120. The tests address
    // the rules by these rows.
    PrivacyList list(QStringLiteral("blocked"));
    list.appendItem(PrivacyListItem::blockItem(QStringLiteral("eve@example.org")));
    list.appendItem(jidRule(QStringLiteral("pal@example.org"), PrivacyListItem::Allow));
    list.appendItem(PrivacyListItem());
    return list;
}

// Reads the list behind the model, because its two columns show the rule text and the value but
// not the order number.
QList<unsigned int> orders(const PrivacyListModel &model)
{
    QList<unsigned int> result;
    for (const PrivacyListItem &item : model.list().items())
        result.append(item.order());
    return result;
}

// Collects column 0 in row order, so a comparison checks the sequence as well as the content.
QStringList blockedRows(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

// Searches the whole tree below the parent by type and object name. The result is null when
// nothing matches, and callers use it directly, so the name and widget class must both fit.
template<class Widget> Widget *child(QWidget *parent, const char *name)
{
    return parent->findChild<Widget *>(QLatin1String(name));
}

// Keeps the order of the entries, so the comparisons pin their sequence too.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

} // namespace

// The rule models and the rule dialog, driven as the user drives them.
class PrivacyModelsTest : public QObject {
    Q_OBJECT

private slots:
    void modelShowsTextValueAndBlockFlag()
    {
        PrivacyListModel model(threeRules());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("If JID is 'eve@example.org' then Deny All"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("eve@example.org"));
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Else Allow All"));
        QCOMPARE(model.index(2, 1).data().toString(), QString());
        // The block flag belongs to the rule and not to a column: it is read once from column 1
        // and once from column 0. Eve's full block gives true, pal's allow rule false.
        QVERIFY(model.index(0, 1).data(Qt::UserRole).toBool());
        QVERIFY(!model.index(1, 0).data(Qt::UserRole).toBool());
        // Row 3 is one past the last of three rows, so no valid index exists for it; asking for
        // data with an invalid index gives an invalid variant.
        QVERIFY(!model.index(3, 0).isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());
    }

    void blockedModelShowsOnlyFullBlocks()
    {
        PrivacyList list = threeRules();
        // Starts as a full block and loses one stanza kind, so it still denies but no longer
        // counts as a full block. Inserted at row 1, it leaves the filter three rules to drop:
        // this one, the allow rule and the allow-all rule.
        PrivacyListItem partial = PrivacyListItem::blockItem(QStringLiteral("mallory@example.org"));
        partial.setIq(false);
        list.insertItem(1, partial);
        PrivacyListModel model(list);
        PrivacyListBlockedModel blocked;
        blocked.setSourceModel(&model);
        // The source has two columns and the filtered model one, whose text is the bare JID
        // instead of the rule sentence.
        QCOMPARE(blocked.columnCount(), 1);
        QCOMPARE(blockedRows(blocked), QStringList({ QStringLiteral("eve@example.org") }));
    }

    void removeRowsChecksItsRange()
    {
        PrivacyListModel model(threeRules());
        // Rows 2 and 3 are asked for but 3 does not exist, so the whole request is refused and row
        // 2 stays as well.
        QVERIFY(!model.removeRows(2, 2));
        QVERIFY(!model.removeRows(-1, 1));
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(model.removeRows(0, 1));
        // Removal does not renumber: with 100 gone, the other two keep 110 and 120.
        QCOMPARE(orders(model), QList<unsigned int>({ 110, 120 }));
    }

    void addedRuleGoesFirst()
    {
        // Here the allow-all rule comes first, with 100, and pal second, with 110. The new rule
        // must land before both, so it takes 100 and they shift to 110 and 120.
        PrivacyList list(QStringLiteral("work"));
        list.appendItem(PrivacyListItem());
        list.appendItem(jidRule(QStringLiteral("pal@example.org"), PrivacyListItem::Allow));
        PrivacyListModel model(list);
        KivoraTest::ModalDriver modals;
        modals.then<PrivacyRuleDlg>([](PrivacyRuleDlg *dialog) {
            child<QComboBox>(dialog, "cb_value")->setEditText(QStringLiteral("eve@example.org"));
            QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
        });
        QVERIFY(model.addRuleWithDialog());
        QVERIFY(modals.done());
        QCOMPARE(orders(model), QList<unsigned int>({ 100, 110, 120 }));
        QCOMPARE(model.list().item(0).value(), QStringLiteral("eve@example.org"));
        // The handler typed a value and left the action alone, so Deny comes from the dialog's
        // starting state.
        QCOMPARE(int(model.list().item(0).action()), int(PrivacyListItem::Deny));
    }

    void cancelledRuleChangesNothing()
    {
        PrivacyListModel model(threeRules());
        KivoraTest::ModalDriver modals;
        // A value is typed before cancelling, so the unchanged row count shows that entered data
        // is dropped and not merely that none was given.
        modals.then<PrivacyRuleDlg>([](PrivacyRuleDlg *dialog) {
            child<QComboBox>(dialog, "cb_value")->setEditText(QStringLiteral("eve@example.org"));
            QTest::mouseClick(child<QPushButton>(dialog, "pb_cancel"), Qt::LeftButton);
        });
        QVERIFY(!model.addRuleWithDialog());
        QCOMPARE(model.rowCount(), 3);
    }

    void ruleWithoutValueIsRefused()
    {
        PrivacyListModel model(threeRules());
        KivoraTest::ModalDriver modals;
        // Captured by reference, which works because the handlers run inside addRuleWithDialog(),
        // while this local is still alive.
        bool refused = false;
        // The follow-up steps are queued before OK is clicked, because that click opens the error
        // box. The box is then dismissed, and the second handler finds the rule dialog still
        // visible, notes it and cancels so that addRuleWithDialog() can return.
        modals.then<PrivacyRuleDlg>([&modals, &refused](PrivacyRuleDlg *dialog) {
            // Accepted as it opens: the dialog says why and stays.
            modals.thenClick(QMessageBox::Ok).then<PrivacyRuleDlg>([&refused](PrivacyRuleDlg *again) {
                refused = again->isVisible();
                QTest::mouseClick(child<QPushButton>(again, "pb_cancel"), Qt::LeftButton);
            });
            QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
        });
        QVERIFY(!model.addRuleWithDialog());
        QVERIFY(modals.done());
        QVERIFY(refused);
        QCOMPARE(modals.titles, QStringList({ QStringLiteral("Error") }));
        QCOMPARE(model.rowCount(), 3);
        // The allow-all rule has no value by nature, so the check is limited to rules matched by
        // JID.
        for (const PrivacyListItem &item : model.list().items())
            QVERIFY(item.type() != PrivacyListItem::ByJid || !item.value().isEmpty());
    }

    void editKeepsOrderAndRefreshesTheBlockedModel()
    {
        PrivacyListModel model(threeRules());
        PrivacyListBlockedModel blocked;
        blocked.setSourceModel(&model);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        KivoraTest::ModalDriver modals;
        modals.then<PrivacyRuleDlg>([](PrivacyRuleDlg *dialog) {
            // The allow rule for pal becomes a block.
            QComboBox *action = child<QComboBox>(dialog, "cb_action");
            // Looks the entry up by its stored enum value, which keeps the test independent of the
            // entry's text and position.
            action->setCurrentIndex(action->findData(int(PrivacyListItem::Deny)));
            // All four stanza kinds must be ticked, since the filtered model lists full blocks and
            // a deny rule with a gap would not show up there.
            for (const char *name : { "ck_messages", "ck_queries", "ck_presenceIn", "ck_presenceOut" })
                child<QCheckBox>(dialog, name)->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog, "pb_ok"), Qt::LeftButton);
        });
        QVERIFY(model.editRuleWithDialog(model.index(1, 0)));
        QCOMPARE(orders(model), QList<unsigned int>({ 100, 110, 120 }));
        QCOMPARE(changed.count(), 1);
        // One signal covers the whole edited row, from column 0 to column 1, as an edit can change
        // both the text and the value.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(1, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 1));
        // Pal appears after eve without the source model being set again, so the filter has to
        // react to dataChanged.
        QCOMPARE(blockedRows(blocked),
            QStringList({ QStringLiteral("eve@example.org"), QStringLiteral("pal@example.org") }));
        QVERIFY(!model.editRuleWithDialog(QModelIndex()));
    }

    void moveRulesKeepsOrders()
    {
        PrivacyListModel model(threeRules());
        QVERIFY(!model.moveRuleUp(model.index(0, 0)));
        QVERIFY(!model.moveRuleDown(model.index(2, 0)));
        // Numbers belong to positions, not to rules: eve moves from row 0 to row 1 and takes 110,
        // while pal moves up and takes 100. The two refused moves before it are the first rule
        // going up and the last going down.
        QVERIFY(model.moveRuleDown(model.index(0, 0)));
        QCOMPARE(model.list().item(1).value(), QStringLiteral("eve@example.org"));
        QCOMPARE(orders(model), QList<unsigned int>({ 100, 110, 120 }));
    }

    void ruleDialogStartsAsJidDenyWithNothingTicked()
    {
        PrivacyRuleDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Privacy Rule"));
        QCOMPARE(comboTexts(child<QComboBox>(&dialog, "cb_type")),
            QStringList({ QStringLiteral("JID"), QStringLiteral("Group"), QStringLiteral("Subscription"),
                QStringLiteral("*") }));
        // Read without any input, so this is the state a user meets when adding a rule.
        const PrivacyListItem rule = dialog.editedRule();
        QCOMPARE(int(rule.type()), int(PrivacyListItem::ByJid));
        QCOMPARE(int(rule.action()), int(PrivacyListItem::Deny));
        QVERIFY(rule.value().isEmpty());
        QVERIFY(!rule.message() && !rule.iq() && !rule.presenceIn() && !rule.presenceOut());
    }

    void ruleDialogTypeChangesTheValueChoice()
    {
        PrivacyRuleDlg dialog;
        QComboBox *type = child<QComboBox>(&dialog, "cb_type");
        QComboBox *value = child<QComboBox>(&dialog, "cb_value");
        // Changing the type rebuilds the value box: a subscription offers four fixed choices and
        // no free text.
        type->setCurrentIndex(type->findData(int(PrivacyListItem::BySubscription)));
        QCOMPARE(comboTexts(value),
            QStringList(
                { QStringLiteral("None"), QStringLiteral("Both"), QStringLiteral("From"), QStringLiteral("To") }));
        QVERIFY(!value->isEditable());
        type->setCurrentIndex(type->findData(int(PrivacyListItem::Fallthrough)));
        QVERIFY(!value->isEnabled());
        QVERIFY(value->currentText().isEmpty());
        // Back on JID the box accepts typing again and is empty, so no subscription choice is
        // carried over as a JID.
        type->setCurrentIndex(type->findData(int(PrivacyListItem::ByJid)));
        QVERIFY(value->isEnabled());
        QVERIFY(value->isEditable());
        QVERIFY(value->currentText().isEmpty());
    }

    // The "shown" column exists for the subscription row, where the stored "both" is displayed as
    // "Both"; in the other rows the two texts are equal.
    void ruleDialogReadsBackWhatItLoaded_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("group") << int(PrivacyListItem::ByGroup) << "friends"
                               << "friends";
        QTest::newRow("subscription") << int(PrivacyListItem::BySubscription) << "both"
                                      << "Both";
        QTest::newRow("jid") << int(PrivacyListItem::ByJid) << "pal@example.org"
                             << "pal@example.org";
    }

    void ruleDialogReadsBackWhatItLoaded()
    {
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        PrivacyListItem rule;
        rule.setType(PrivacyListItem::RuleType(type));
        rule.setValue(value);
        // Allow differs from the Deny of a fresh dialog, so reading it back proves that loadRule()
        // set it.
        rule.setAction(PrivacyListItem::Allow);
        rule.setPresenceIn(false);
        rule.setOrder(130);
        PrivacyRuleDlg dialog;
        dialog.loadRule(rule);
        QCOMPARE(child<QComboBox>(&dialog, "cb_value")->currentText(), shown);
        PrivacyListItem back = dialog.editedRule();
        // The dialog does not carry the order: 130 goes in and 0 comes out. Whoever stores the
        // edited rule has to put the number back, as done here before the whole items are
        // compared.
        QCOMPARE(back.order(), 0u);
        back.setOrder(130);
        QVERIFY(back == rule);
    }
};

// The moc include after this is needed because the Q_OBJECT class is declared in a source file;
// without it the code for its meta-object would not be built in.
KIVORA_TEST(PrivacyModelsTest)
#include "tst_privacymodels.moc"
