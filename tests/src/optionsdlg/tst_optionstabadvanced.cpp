/*
 * Works the page with the id misc by key presses and mouse clicks, then reads the option tree to
 * see what Apply wrote. A case that needs a certain stored value sets it before openWindow(), so
 * that the widgets can be checked against it before they are touched. Closing and reopening the
 * window shows whether a stored value finds its way back into the widgets. After a case, cleanup()
 * deletes the window and resets the options, so the next one does not inherit them.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "optionsdlg.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

// The Misc. page of the preferences window, driven through its widgets.
class MiscPageTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;

    void openWindow()
    {
        window = new OptionsDlg(nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("misc"));
        QCOMPARE(window->currentPageId(), QByteArray("misc"));
    }

    // The QPointer turns null once the window is gone, so a second call, as cleanup() makes after
    // a case that closed the window itself, deletes nothing.
    void closeWindow() { delete window; }

    void apply()
    {
        QPushButton *button = window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QCheckBox *box(const char *name) { return window->findChild<QCheckBox *>(QString::fromLatin1(name)); }

    // A check box reacts on its indicator and label only, so the default click point in the centre
    // can miss a box stretched across the page. Four pixels from the left edge hits the indicator.
    static void click(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }

    static QString incoming()
    {
        return KivOptions::instance()
            ->getOption(QStringLiteral("options.messages.force-incoming-message-type"))
            .toString();
    }

private slots:
    void cleanup()
    {
        closeWindow();
        KivOptions::reset();
    }

    // The value before differs from the one to be stored, so that the selection really changes and
    // Apply becomes enabled. Row 0 therefore starts from "chat": starting from "no", Home would
    // change nothing.
    void incomingTypeRoundTrip_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("before");
        QTest::addRow("determined by sender") << 0 << "no"
                                              << "chat";
        QTest::addRow("messages") << 1 << "message"
                                  << "no";
        QTest::addRow("chats") << 2 << "chat"
                               << "no";
        QTest::addRow("messages, chats if chatting") << 3 << "current-open"
                                                     << "no";
    }

    void incomingTypeRoundTrip()
    {
        QFETCH(int, row);
        QFETCH(QString, stored);
        QFETCH(QString, before);
        KivOptions::instance()->setOption(QStringLiteral("options.messages.force-incoming-message-type"), before);
        openWindow();
        auto *combo = window->findChild<QComboBox *>(QStringLiteral("cb_incomingAs"));
        QVERIFY(combo);
        QCOMPARE(combo->currentData().toString(), before);
        // Home, then down to the row, as a user on the keyboard would.
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), row);
        apply();
        QCOMPARE(incoming(), stored);

        // A fresh window has only the option tree to take its selection from.
        closeWindow();
        openWindow();
        combo = window->findChild<QComboBox *>(QStringLiteral("cb_incomingAs"));
        QCOMPARE(combo->currentIndex(), row);
    }

    void unknownIncomingTypeIsKept()
    {
        // The capital letter matters: "Chat" is not the "chat" of row 2, so no row matches and the
        // index is -1.
        KivOptions::instance()->setOption(
            QStringLiteral("options.messages.force-incoming-message-type"), QStringLiteral("Chat"));
        openWindow();
        auto *combo = window->findChild<QComboBox *>(QStringLiteral("cb_incomingAs"));
        QCOMPARE(combo->currentIndex(), -1);
        // Another option has to change for Apply to be enabled. Its new value, checked at the end,
        // proves that the page did write while leaving the unknown type alone.
        click(box("ck_ignoreHeadline"));
        apply();
        QCOMPARE(incoming(), QStringLiteral("Chat"));
        QCOMPARE(KivOptions::instance()->getOption(QStringLiteral("options.messages.ignore-headlines")).toBool(), true);
    }

    void typingEventsGateTheirDependentsWhichStillWrite()
    {
        openWindow();
        QCheckBox *events = box("ck_messageevents");
        QCheckBox *inactive = box("ck_inactiveevents");
        QCheckBox *dontSend = box("ck_sendComposingEvents");
        QVERIFY(events->isChecked());
        QVERIFY(inactive->isEnabled() && dontSend->isEnabled());
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/options-misc.png")));
        // This box goes first, since clearing the events box disables it and a disabled box
        // ignores clicks. Its tick must still reach the options although it is disabled when Apply
        // is pressed.
        click(dontSend);
        click(events);
        QVERIFY(!inactive->isEnabled() && !dontSend->isEnabled());
        apply();
        OptionsTree *options = KivOptions::instance();
        QCOMPARE(options->getOption(QStringLiteral("options.messages.send-composing-events")).toBool(), false);
        QCOMPARE(options->getOption(QStringLiteral("options.messages.dont-send-composing-events")).toBool(), true);
        click(events);
        QVERIFY(inactive->isEnabled() && dontSend->isEnabled());
    }
};

KIVORA_TEST(MiscPageTest)

#include "tst_optionstabadvanced.moc"
