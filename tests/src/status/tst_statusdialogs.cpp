/*
 * Drives the status, mood, activity and location dialogs through their child widgets and checks
 * what they signal, display and write to the options. init() gives each run a fresh option store,
 * environment, contact list and host, which cleanup() takes down again. Status tests mostly open
 * their dialog with statusDialog(), while the others create accounts with addAccount() and feed
 * them values with publishOwn() before a dialog is built. Dialogs sit in a QPointer because some
 * delete themselves after closing, and the tests wait for that pointer to turn null.
 */
#include "testregistry.h"
#include "testwait.h"
#include "windowsof.h"

#include "activity.h"
#include "activitydlg.h"
#include "geolocation.h"
#include "geolocationdlg.h"
#include "kivaccount.h"
#include "kivconstatus.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "mood.h"
#include "mooddlg.h"
#include "statuscombobox.h"
#include "statuspreset.h"
#include "statussetdlg.h"
#include "statusshowdlg.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

// Reads the store at the moment of the call, so a test must ask after the dialog has written, not
// before.
QVariant dialogOption(const char *name)
{
    return KivOptions::instance()->getOption(QLatin1String(name));
}

// Keeps the order of the box, so comparing the result with a list checks position and count as
// well as wording.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Finds a widget by object name at any depth; a base class such as QComboBox also matches a
// subclass. A wrong name or type gives null after a warning, and since callers use the result
// directly, that warning is what tells which name failed.
template<typename Widget> Widget *child(QWidget *dialog, const char *name)
{
    auto *widget = dialog->findChild<Widget *>(QLatin1String(name));
    if (!widget)
        qWarning("no %s", name);
    return widget;
}

} // namespace

// The status dialog and the mood, activity and location dialogs on their own: what they
// start from, what they accept, what they report and when. Publishing on a server is
// the server test's.
class StatusDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> environment;
    // Not deleted by this class: init() creates it on top of the environment, and cleanup() just
    // clears the pointer once the environment is gone.
    KivContactList *contactList = nullptr;
    std::unique_ptr<KivConStatus> host;

    KivAccount *addAccount(const QString &name)
    {
        UserAccount record;
        record.id = name;
        record.name = name;
        record.jid = name.toLower() + QStringLiteral("@example.org");
        return new KivAccount(record, contactList);
    }

    // The account's own record after its published values came back.
    static void publishOwn(KivAccount *account, const Mood &mood, const Activity &activity, const GeoLocation &place)
    {
        // A failing QVERIFY returns from this helper alone, so the calling test would carry on
        // with nothing published.
        UserListItem *self = account->firstContactMatching(account->jid());
        QVERIFY(self && self->isSelf());
        // All three values are written on each call, so a default Mood(), Activity() or
        // GeoLocation() replaces whatever an earlier call had set.
        self->setMood(mood);
        self->setActivity(activity);
        self->setGeoLocation(place);
        // Comes after the three setters, so whoever reacts to the update sees the finished record.
        account->notifyContactUpdate(*self);
    }

    // A shown all-accounts dialog that waits as long as the test wants unless told.
    StatusSetDlg *statusDialog(const XMPP::Status &status, bool withPriority)
    {
        auto *dialog = new StatusSetDlg(host.get(), status, withPriority);
        // One hour in milliseconds, far beyond the length of a test, so the dialog cannot set the
        // status by itself in the middle of a check. The auto-set test shortens it later.
        dialog->setAutoSetDelay(3600000);
        dialog->show();
        return dialog;
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // options or accounts of another.
    void init()
    {
        // Comes first, so presets and last-used values stored by an earlier test are gone before
        // anything new is built.
        KivOptions::reset();
        QVERIFY(KivIconset::instance()->loadAll());
        environment = std::make_unique<TestEnvironment>();
        contactList = new KivContactList(environment.get(), environment.get());
        host = std::make_unique<KivConStatus>(nullptr, contactList);
        // A plain pointer to an object owned by host; cleanup() has to clear it before host goes.
        environment->status = host.get();
    }

    // Undoes init() backwards. The environment lets go of the host first, so it never holds a
    // pointer to a destroyed one; the host goes next, since it was built on a contact list that in
    // turn was built on the environment.
    void cleanup()
    {
        environment->status = nullptr;
        host.reset();
        environment.reset();
        contactList = nullptr;
    }

    // The priority field takes an empty text and -128 to 127; a lone "-" may stand on the
    // way to a negative number.
    void priorityFieldTakesOnlyPriorities_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("highest") << "127"
                                 << "127";
        QTest::newRow("lowest") << "-128"
                                << "-128";
        // The text arrives key by key: "1" and "12" are accepted, the 8 would make 128 and is
        // refused, so "12" stays.
        QTest::newRow("one too high") << "128"
                                      << "12";
        // The same at the lower end: "-", "-1" and "-12" pass, and the 9 that would make -129 is
        // dropped.
        QTest::newRow("one too low") << "-129"
                                     << "-12";
        QTest::newRow("a lone minus") << "-"
                                      << "-";
        // Only the refused key is lost; the 5 after it still gets in.
        QTest::newRow("letters") << "x5"
                                 << "5";
    }

    void priorityFieldTakesOnlyPriorities()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QPointer<StatusSetDlg> dialog = statusDialog(XMPP::Status(XMPP::Status::Away), false);
        auto *priority = child<QLineEdit>(dialog, "le_priority");
        // Without the priority flag the field starts empty, not with the 0 that
        // setReportsTheForm() finds when the flag is true.
        QVERIFY(priority->text().isEmpty());
        // Real key events are needed here, because QLineEdit::setText() is not held back by a
        // validator.
        QTest::keyClicks(priority, typed);
        QCOMPARE(priority->text(), kept);
        // Nothing in this test closes the dialog, so it is deleted by hand before cleanup()
        // destroys the host it was given.
        delete dialog.data();
    }

    // Set reports the form: the message trimmed, the type chosen and the priority field,
    // with priority only when the field holds one; the three last-used options are
    // written as the form had them.
    void setReportsTheForm_data()
    {
        QTest::addColumn<QString>("priorityText");
        QTest::addColumn<bool>("withPriority");
        QTest::addColumn<int>("priority");
        // The 0 is a filler: the priority is compared only when the flag is expected to be true.
        QTest::newRow("without priority") << "" << false << 0;
        QTest::newRow("with priority") << "5" << true << 5;
        // A "-" makes the field count as filled, so the flag is true, but it holds no number, so
        // the priority sent is 0. The option still keeps the "-" as typed.
        QTest::newRow("a lone minus") << "-" << true << 0;
    }

    void setReportsTheForm()
    {
        QFETCH(QString, priorityText);
        QFETCH(bool, withPriority);
        QFETCH(int, priority);
        QPointer<StatusSetDlg> dialog = statusDialog(XMPP::Status(XMPP::Status::Online, QStringLiteral("old")), true);
        auto *priorityField = child<QLineEdit>(dialog, "le_priority");
        QCOMPARE(priorityField->text(), QStringLiteral("0"));
        // The field already holds "0", which would otherwise mix with the typed text. In the row
        // with empty text this leaves it empty.
        priorityField->clear();
        QTest::keyClicks(priorityField, priorityText);
        auto *box = child<QComboBox>(dialog, "cb_status");
        // Chooses by status type, so the test does not depend on where the entry stands in the
        // box.
        fillStatusCombo(box, XMPP::Status::Away);
        auto *message = child<QTextEdit>(dialog, "te_message");
        message->setPlainText(QStringLiteral("  at lunch \n\n"));
        QSignalSpy set(dialog.data(), &StatusSetDlg::set);
        // Watched along with set, because closing after Set must not be reported as a cancel as
        // well.
        QSignalSpy cancelled(dialog.data(), &StatusSetDlg::cancelled);
        QTest::mouseClick(child<QPushButton>(dialog, "pb_set"), Qt::LeftButton);
        QCOMPARE(set.size(), 1);
        // The signal carries the status first and the with-priority flag second.
        const auto status = set.at(0).at(0).value<XMPP::Status>();
        QCOMPARE(status.type(), XMPP::Status::Away);
        QCOMPARE(status.status(), QStringLiteral("at lunch"));
        QCOMPARE(set.at(0).at(1).toBool(), withPriority);
        if (withPriority)
            QCOMPARE(status.priority(), priority);
        QCOMPARE(set.at(0).at(2).toBool(), true);
        QCOMPARE(dialogOption("options.status.last-status").toString(), QStringLiteral("away"));
        QCOMPARE(dialogOption("options.status.last-message").toString(), QStringLiteral("at lunch"));
        // Compared as text, not as a number: "" and "-" must come back exactly as typed, though
        // neither is a valid priority.
        QCOMPARE(dialogOption("options.status.last-priority").toString(), priorityText);
        // The dialog goes away only once the event loop runs, so the test has to wait. The cancel
        // check stands after this wait so that it covers the whole closing.
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
        QVERIFY(cancelled.isEmpty());
    }

    // Directed to a JID or a group, no with-priority flag travels: an empty field sends 0.
    void directedStatusGoesToItsTargets()
    {
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const XMPP::Jid carol(QStringLiteral("carol@example.org/home"));
        // The status brings priority 7, but the false flag keeps it out of the field.
        QPointer<StatusSetDlg> one = statusDialog(XMPP::Status(XMPP::Status::DND, QStringLiteral("busy"), 7), false);
        one->setTargetJid(carol);
        QVERIFY(one->windowTitle().endsWith(QStringLiteral("Set Status for carol@example.org/home")));
        QSignalSpy toOne(one.data(), &StatusSetDlg::setJid);
        // Spied on to show that a target replaces the general signal: setJid fires and set stays
        // silent.
        QSignalSpy set(one.data(), &StatusSetDlg::set);
        one->doButton();
        QCOMPARE(toOne.size(), 1);
        QVERIFY(set.isEmpty());
        QCOMPARE(toOne.at(0).at(0).value<XMPP::Jid>().full(), carol.full());
        QCOMPARE(toOne.at(0).at(1).value<XMPP::Status>().type(), XMPP::Status::DND);
        // The 7 given to the dialog is not sent, since the priority comes from the field, which is
        // empty.
        QCOMPARE(toOne.at(0).at(1).value<XMPP::Status>().priority(), 0);

        QPointer<StatusSetDlg> group = statusDialog(XMPP::Status(XMPP::Status::Away), false);
        group->setTargetJids({ bob, carol });
        QVERIFY(group->windowTitle().endsWith(QStringLiteral("Set Status for group")));
        QSignalSpy toGroup(group.data(), &StatusSetDlg::setJidList);
        group->doButton();
        // One signal carries the whole list, not one signal for each contact.
        QCOMPARE(toGroup.size(), 1);
        QCOMPARE(toGroup.at(0).at(0).value<QList<XMPP::Jid>>().size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return one.isNull() && group.isNull(); }));
    }

    // Left alone without a message, the dialog sets the status by itself once; a message
    // keeps it waiting, and so does any choice the user starts making.
    void emptyDialogSetsItselfUnlessTouched_data()
    {
        QTest::addColumn<QString>("touch");
        // The empty string marks the one row in which the dialog is expected to act by itself.
        QTest::newRow("untouched") << QString();
        QTest::newRow("a message") << "message";
        QTest::newRow("the type box opened") << "type click";
        QTest::newRow("another type by key") << "type key";
        QTest::newRow("the preset box opened") << "preset click";
        QTest::newRow("a priority typed") << "priority";
        QTest::newRow("save as preset checked") << "save";
    }

    void emptyDialogSetsItselfUnlessTouched()
    {
        QFETCH(QString, touch);
        // Stored before the dialog is built, so that the preset box has an entry besides "<None>"
        // when it is opened.
        StatusPreset(QStringLiteral("Lunch"), QStringLiteral("eating"), XMPP::Status::Away)
            .toOptions(KivOptions::instance());
        QPointer<StatusSetDlg> dialog = statusDialog(XMPP::Status(XMPP::Status::Away), false);
        QSignalSpy set(dialog.data(), &StatusSetDlg::set);
        auto *typeBox = child<QComboBox>(dialog, "cb_status");
        auto *presetBox = child<QComboBox>(dialog, "cb_preset");
        if (touch == QLatin1String("message")) {
            QTest::keyClicks(child<QTextEdit>(dialog, "te_message"), QStringLiteral("back soon"));
        } else if (touch == QLatin1String("type click")) {
            QTest::mouseClick(typeBox, Qt::LeftButton);
            // The list is closed again with nothing picked, so the row shows that opening it is
            // enough to stop the automatic set.
            typeBox->hidePopup();
        } else if (touch == QLatin1String("type key")) {
            typeBox->setFocus();
            // Down moves to another entry without opening the list, which is a separate way to
            // touch the type.
            QTest::keyClick(typeBox, Qt::Key_Down);
        } else if (touch == QLatin1String("preset click")) {
            QTest::mouseClick(presetBox, Qt::LeftButton);
            presetBox->hidePopup();
        } else if (touch == QLatin1String("priority")) {
            QTest::keyClicks(child<QLineEdit>(dialog, "le_priority"), QStringLiteral("3"));
        } else if (touch == QLatin1String("save")) {
            QTest::mouseClick(child<QCheckBox>(dialog, "ck_save"), Qt::LeftButton);
        }
        // Shortened only after the touch; with 50 ms from the start, the timer could fire before
        // the simulated input arrived. The untouched row shows that the new delay takes effect on
        // a dialog already waiting for an hour.
        dialog->setAutoSetDelay(50);
        if (touch.isEmpty()) {
            // 2000 ms is only an upper limit; the wait ends as soon as the signal comes.
            QVERIFY(set.wait(2000));
            QCOMPARE(set.size(), 1);
            QCOMPARE(set.at(0).at(0).value<XMPP::Status>().type(), XMPP::Status::Away);
            QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
            return;
        }
        // Five times the 50 ms delay, so an automatic set that was still pending would have fired
        // by now.
        KivoraTest::expectNothingFor(250);
        QVERIFY(set.isEmpty());
        // Checks the pointer before using it, as a dialog that had closed itself would have left
        // it null.
        QVERIFY(dialog && dialog->isVisible());
        delete dialog.data();
    }

    // A preset fills type, message and priority; one without priority empties the field.
    void presetFillsTheForm()
    {
        StatusPreset withPriority(QStringLiteral("Work"), QStringLiteral("Can't chat"), XMPP::Status::DND);
        withPriority.setPriority(-3);
        // Both presets have to be in the options before the dialog is created, as the list is
        // checked right after.
        withPriority.toOptions(KivOptions::instance());
        StatusPreset(QStringLiteral("Hidden"), QStringLiteral("gone"), XMPP::Status::Invisible)
            .toOptions(KivOptions::instance());
        QPointer<StatusSetDlg> dialog = statusDialog(XMPP::Status(XMPP::Status::Online), false);
        auto *presets = child<QComboBox>(dialog, "cb_preset");
        // The entries follow the order of storing, not the alphabet, and "<None>" takes index 0.
        // So index 1 below is "Work" and index 2 is "Hidden".
        QCOMPARE(itemTexts(presets), QStringList({ "<None>", "Work", "Hidden" }));
        presets->setCurrentIndex(1);
        QCOMPARE(child<QTextEdit>(dialog, "te_message")->toPlainText(), QStringLiteral("Can't chat"));
        QCOMPARE(child<QLineEdit>(dialog, "le_priority")->text(), QStringLiteral("-3"));
        QCOMPARE(currentStatusType(child<QComboBox>(dialog, "cb_status")), XMPP::Status::DND);
        // Switching straight from "Work" matters: the field holds "-3" at this point, so an empty
        // field proves that it was cleared and not merely left alone.
        presets->setCurrentIndex(2);
        QVERIFY(child<QLineEdit>(dialog, "le_priority")->text().isEmpty());
        // Invisible is not offered: the box shows offline, and Set then sends offline.
        QCOMPARE(currentStatusType(child<QComboBox>(dialog, "cb_status")), XMPP::Status::Offline);
        QSignalSpy set(dialog.data(), &StatusSetDlg::set);
        dialog->doButton();
        QCOMPARE(set.at(0).at(0).value<XMPP::Status>().type(), XMPP::Status::Offline);
        // The emptied field also means that no priority is announced with the status.
        QCOMPARE(set.at(0).at(1).toBool(), false);
    }

    // "Save as Preset" asks for a name until it is neither blank nor taken (a name that
    // differs only in letter case is another name), stores the preset, tells the menus and
    // sets the status.
    void savingAPresetAsksForAFreshName()
    {
        StatusPreset(QStringLiteral("Work"), QStringLiteral("busy"), XMPP::Status::DND)
            .toOptions(KivOptions::instance());
        QPointer<StatusSetDlg> dialog = statusDialog(XMPP::Status(XMPP::Status::Away, QStringLiteral("lunch")), false);
        QTest::keyClicks(child<QLineEdit>(dialog, "le_priority"), QStringLiteral("4"));
        child<QCheckBox>(dialog, "ck_save")->setChecked(true);
        // The announcement comes from the host, not from the dialog, so it is spied on there.
        QSignalSpy announced(host.get(), &StatusHost::statusPresetsChanged);
        QSignalSpy set(dialog.data(), &StatusSetDlg::set);

        QStringList offered;
        // Builds the handler for one name prompt. It notes the text already in the prompt before
        // replacing it. The name is captured by value because the handler runs long after this
        // call has returned; offered is captured by reference so that all prompts add to one list.
        const auto answer = [&offered](const QString &name) {
            return [&offered, name](QInputDialog *input) {
                offered << input->textValue();
                input->setTextValue(name);
                input->accept();
            };
        };
        KivoraTest::ModalDriver modals;
        // The answers must be queued before the click, which does not return until the modal
        // dialogs are finished. The run is: "Work" is taken, so an error; blank, so another error;
        // "work" differs in case and is accepted.
        modals.then<QInputDialog>(answer(QStringLiteral("Work")))
            .thenClick(QMessageBox::Ok)
            .then<QInputDialog>(answer(QString()))
            .thenClick(QMessageBox::Ok)
            .then<QInputDialog>(answer(QStringLiteral("work")));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_set"), Qt::LeftButton);
        // Shows that each queued answer was used, so no prompt or error box was skipped.
        QVERIFY(modals.done());
        QCOMPARE(
            modals.texts, QStringList({ "You already have a preset with that name!", "Can't create a blank preset!" }));
        QCOMPARE(modals.titles, QStringList({ "Error", "Error" }));
        // Each question starts from the last answer.
        QCOMPARE(offered, QStringList({ QString(), "Work", QString() }));

        StatusPreset saved;
        // Read back from the options by name, so the check covers what was stored and not what the
        // dialog held in memory.
        saved.fromOptions(KivOptions::instance(), QStringLiteral("work"));
        QCOMPARE(saved.name(), QStringLiteral("work"));
        QCOMPARE(saved.message(), QStringLiteral("lunch"));
        QCOMPARE(saved.status(), XMPP::Status::Away);
        // An optional, so a preset without a priority stays distinct from one with priority 0.
        QCOMPARE(saved.priority(), std::optional<int>(4));
        // Exactly one announcement, although two names were refused on the way.
        QCOMPARE(announced.size(), 1);
        QCOMPARE(set.size(), 1);
    }

    void cancellingTheNameKeepsTheDialogOpen()
    {
        QPointer<StatusSetDlg> dialog = statusDialog(XMPP::Status(XMPP::Status::Away), false);
        child<QCheckBox>(dialog, "ck_save")->setChecked(true);
        QSignalSpy set(dialog.data(), &StatusSetDlg::set);
        KivoraTest::ModalDriver modals;
        // Turning down the name prompt must abandon the whole Set: nothing is signalled, no preset
        // is stored and the form stays for another try.
        modals.then<QInputDialog>([](QInputDialog *input) { input->reject(); });
        dialog->doButton();
        QVERIFY(modals.done());
        QVERIFY(set.isEmpty());
        QVERIFY(KivOptions::instance()->mapKeyList(QStringLiteral("options.status.presets")).isEmpty());
        QVERIFY(dialog && dialog->isVisible());
        QSignalSpy cancelled(dialog.data(), &StatusSetDlg::cancelled);
        // Escape on the form itself is a real cancel: it is reported once, and the dialog then
        // deletes itself.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
    }

    // The account's form registers with the account and titles itself with its name.
    void accountFormBelongsToItsAccount()
    {
        KivAccount *account = addAccount(QStringLiteral("Work"));
        QPointer<StatusSetDlg> dialog = new StatusSetDlg(account, XMPP::Status(XMPP::Status::Away), false);
        QVERIFY(dialog->windowTitle().endsWith(QStringLiteral("Set Status: Work")));
        // The window is looked up by account with an empty JID, since this form belongs to the
        // account and not to a contact.
        QCOMPARE(KivoraTest::windowOf<StatusSetDlg>(account, XMPP::Jid()), dialog.data());
        delete dialog.data();
        // Deleting the dialog must also take it out of the account's registry, or the lookup would
        // return a dangling pointer.
        QVERIFY(!KivoraTest::windowOf<StatusSetDlg>(account, XMPP::Jid()));
        QPointer<StatusSetDlg> all = statusDialog(XMPP::Status(XMPP::Status::Away), false);
        QVERIFY(all->windowTitle().endsWith(QStringLiteral("Set Status: All accounts")));
        delete all.data();
    }

    // The mood dialog opens on the first account's mood: none shows "<unset>", "undefined"
    // the last entry.
    void moodDialogStartsFromTheFirstAccount()
    {
        KivAccount *first = addAccount(QStringLiteral("First"));
        KivAccount *second = addAccount(QStringLiteral("Second"));
        // Only the second account has a mood, so a dialog that looked past the first one would
        // show "sunny" instead of "<unset>".
        publishOwn(second, Mood(35, QStringLiteral("sunny")), Activity(), GeoLocation());
        QPointer<MoodDlg> dialog = new MoodDlg({ first, second });
        auto *type = child<QComboBox>(dialog, "cb_type");
        QCOMPARE(type->currentText(), QStringLiteral("<unset>"));
        // The count includes the "<unset>" entry, so there are 80 moods to choose from.
        QCOMPARE(type->count(), 81);
        QVERIFY(child<QLineEdit>(dialog, "le_text")->text().isEmpty());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Set Mood"));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Leaves a picture in the build directory for looking at; the result of save() is not
        // checked, so it cannot fail the test.
        dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/mooddlg.png"));
        delete dialog.data();

        // The tags are there to show that the text field takes the words literally and does not
        // treat them as markup.
        publishOwn(first, Mood(78, QStringLiteral("<b>odd</b>")), Activity(), GeoLocation());
        // A new dialog is built because the account's values are read when it opens.
        dialog = new MoodDlg({ first, second });
        type = child<QComboBox>(dialog, "cb_type");
        QCOMPARE(type->currentIndex(), type->count() - 1);
        QCOMPARE(type->currentText(), QStringLiteral("Else"));
        QCOMPARE(child<QLineEdit>(dialog, "le_text")->text(), QStringLiteral("<b>odd</b>"));
        delete dialog.data();
    }

    // The specific list follows the general choice and opens on the first account's
    // specific activity, whatever general one is shown.
    void activityDialogFollowsTheGeneralChoice()
    {
        KivAccount *account = addAccount(QStringLiteral("Sporty"));
        QPointer<ActivityDlg> dialog = new ActivityDlg({ account });
        auto *general = child<QComboBox>(dialog, "cb_general_type");
        auto *specific = child<QComboBox>(dialog, "cb_specific_type");
        QCOMPARE(general->currentText(), QStringLiteral("<unset>"));
        // Eleven general activities and "<unset>".
        QCOMPARE(general->count(), 12);
        QCOMPARE(specific->count(), 0);
        delete dialog.data();

        // The checks below show what this pair stands for in the boxes: "Exercising" with
        // "Cycling".
        publishOwn(account, Mood(), Activity(4, 17, QStringLiteral("uphill")), GeoLocation());
        dialog = new ActivityDlg({ account });
        general = child<QComboBox>(dialog, "cb_general_type");
        specific = child<QComboBox>(dialog, "cb_specific_type");
        QCOMPARE(general->currentText(), QStringLiteral("Exercising"));
        QCOMPARE(specific->currentText(), QStringLiteral("Cycling"));
        QCOMPARE(child<QLineEdit>(dialog, "le_description")->text(), QStringLiteral("uphill"));
        general->setCurrentIndex(general->findText(QStringLiteral("Traveling")));
        QCOMPARE(itemTexts(specific),
            QStringList({ "<unset>", "Commuting", "Cycling", "Driving", "In A Car", "On A Bus", "On A Plane",
                "On A Train", "On A Trip", "Walking", "Other" }));
        // "Cycling" is found in the new list too, so it is selected again although the general
        // activity is now another one.
        QCOMPARE(specific->currentText(), QStringLiteral("Cycling"));
        general->setCurrentIndex(general->findText(QStringLiteral("Having Appointment")));
        QCOMPARE(itemTexts(specific), QStringList({ "<unset>", "Other" }));
        general->setCurrentIndex(0);
        // With the general choice at "<unset>" the list has no entries at all, not even an
        // "<unset>" of its own, unlike the two-entry list just before.
        QCOMPARE(specific->count(), 0);
        delete dialog.data();
    }

    // The location dialog shows the first account's location, numbers in full; Reset
    // empties every field and publishes nothing by itself.
    void geolocationDialogStartsFromTheOwnLocation()
    {
        KivAccount *account = addAccount(QStringLiteral("Walker"));
        QPointer<GeoLocationDlg> dialog = new GeoLocationDlg({ account });
        const QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
        // Counts every line edit in the dialog, so adding or removing a field means changing this
        // number.
        QCOMPARE(fields.size(), 17);
        for (QLineEdit *field : fields)
            QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
        delete dialog.data();

        GeoLocation place;
        // Eight decimals on purpose: Qt's default number format keeps six significant digits and
        // would show 48.8566.
        place.setLat(48.85661234);
        place.setLon(2.3522);
        place.setStreet(QStringLiteral("Kivora Street"));
        publishOwn(account, Mood(), Activity(), place);
        dialog = new GeoLocationDlg({ account });
        QCOMPARE(child<QLineEdit>(dialog, "le_latitude")->text(), QStringLiteral("48.85661234"));
        QCOMPARE(child<QLineEdit>(dialog, "le_longitude")->text(), QStringLiteral("2.3522"));
        QCOMPARE(child<QLineEdit>(dialog, "le_street")->text(), QStringLiteral("Kivora Street"));
        // A value that was never set must show as empty, not as 0, which would be a real altitude.
        QVERIFY(child<QLineEdit>(dialog, "le_altitude")->text().isEmpty());
        QCOMPARE(child<QLineEdit>(dialog, "le_error")->toolTip(),
            QStringLiteral("Horizontal GPS error in arc minutes; this element is deprecated in favor of <accuracy/>"));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_reset"), Qt::LeftButton);
        // Goes over all fields, so those that were already empty must stay so; the object name in
        // the message tells which one failed.
        for (QLineEdit *field : dialog->findChildren<QLineEdit *>())
            QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
        delete dialog.data();
    }

    // An occupant's status window: its tooltip as rich text with the contact's own words
    // escaped, titled by the name or else the address, closed by its button.
    void theStatusWindowShowsTheWholeTooltip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << QStringLiteral("Ann") << QStringLiteral("Status for Ann");
        // Without a name the title uses the full address, including the part after the slash that
        // tells one occupant of a room from another.
        QTest::newRow("unnamed") << QString() << QStringLiteral("Status for room@conference.example.org/ann");
    }

    void theStatusWindowShowsTheWholeTooltip()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        UserListItem item(XMPP::Jid(QStringLiteral("room@conference.example.org/ann")));
        item.setName(name);
        const XMPP::Status status(XMPP::Status::Away, QStringLiteral("<b>back soon</b>"), 0);
        // The status hangs on a resource of the contact, so the item needs one before the window
        // has any status text to show.
        item.userResourceList().append(ContactResource(XMPP::Resource(QStringLiteral("ann"), status)));

        QPointer<StatusShowDlg> dialog = new StatusShowDlg(item);
        dialog->show();
        QCOMPARE(dialog->windowTitle(), title);
        const auto *text = child<QTextEdit>(dialog, "te_status");
        QVERIFY(text->isReadOnly());
        // The tags can appear in the plain text only if they were escaped. Read as markup, they
        // would have turned into bold type and left just "back soon".
        QVERIFY2(text->toPlainText().contains(QStringLiteral("<b>back soon</b>")), qPrintable(text->toPlainText()));
        QTest::mouseClick(child<QPushButton>(dialog, "pb_close"), Qt::LeftButton);
        // Retries while events are processed, because the window deletes itself some time after
        // the click and not during it.
        QTRY_VERIFY(dialog.isNull());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// below the full class definition.
KIVORA_TEST(StatusDialogsTest)
#include "tst_statusdialogs.moc"
