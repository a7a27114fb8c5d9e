/*
 * Drives the password dialog and the presence key question with key and mouse events and checks
 * what comes back. Three tests build a PassDialog directly and read its state. The other two ask
 * through DialogPrompts, which returns at once, so they poll for the active modal widget, act on
 * it and wait until it is deleted. Only then do they look at the answers the callback collected,
 * which must be none when the account was removed in the meantime.
 */
#include "dialogfixture.h"
#include "testregistry.h"

#include "dialogprompts.h"
#include "kivaccount.h"
#include "passdialog.h"
#include "useraccount.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

// The password prompt, driven as the user drives it.
class PassDialogTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("tickSave");
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<int>("result");

        QTest::newRow("ok, kept") << "s3cret pass" << true << true << int(QDialog::Accepted);
        QTest::newRow("ok, not kept") << "s3cret pass" << false << true << int(QDialog::Accepted);
        // Cancel changes only the result: the typed text and the tick can still be read from the
        // dialog, so a caller has to look at the result first.
        QTest::newRow("cancel") << "s3cret pass" << true << false << int(QDialog::Rejected);
    }

    void answers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, tickSave);
        QFETCH(bool, pressOk);
        QFETCH(int, result);

        PassDialog dialog(QStringLiteral("alice@example.org/desk"));
        // Clicking the box toggles it, so the test needs a known starting state.
        dialog.setSavePasswordChecked(false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("le_password"));
        auto *save = dialog.findChild<QCheckBox *>(QStringLiteral("cb_savePassword"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // The lookups go by object name and give null if a widget is renamed; stopping here avoids
        // using a null pointer below.
        QVERIFY(edit && save && buttons);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);

        QTest::keyClicks(edit, typed);
        // Clicks near the left edge, where the tick mark sits, because the widget can be wider
        // than its clickable part. A box 20 pixels high is hit at (4, 10).
        if (tickSave)
            QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(4, save->height() / 2));
        // The dialog was opened with show(), not exec(), so the click is handled within this call
        // and the result can be read on the next line.
        QTest::mouseClick(buttons->button(pressOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(dialog.result(), result);
        QCOMPARE(dialog.password(), typed);
        QCOMPARE(dialog.isSavePasswordChecked(), tickSave);
    }

    // No button is clicked, so the acceptance has to come from the Return key pressed in the line
    // edit.
    void returnKeyAccepts()
    {
        PassDialog dialog(QStringLiteral("alice@example.org"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("le_password"));
        QTest::keyClicks(edit, QStringLiteral("pw"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.password(), QStringLiteral("pw"));
    }

    void namesTheAccountAsPlainText()
    {
        PassDialog dialog(QStringLiteral("<b>x</b>@example.org"));
        dialog.setSavePasswordChecked(true);
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("labelAcc"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Please enter your password for <b>x</b>@example.org:"));
        // A label left to detect the format itself would take this JID for rich text and show a
        // bold x instead of the literal tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(dialog.windowTitle().contains(QLatin1String("Wrong Account Password")));
        QVERIFY(dialog.isSavePasswordChecked());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Saves a picture in KIVORA_BUILD_DIR, or in the current directory when that is unset. No
        // check depends on it.
        dialog.grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/passdialog.png"));
    }

    // The program answers an account asking for its password with this dialog, for the
    // account's JID, the keep box starting as the account's choice. The question returns
    // at once; the dialog answers later, and one whose account went away answers nothing.
    void promptsAskThroughTheDialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("ok") << QStringLiteral("ok");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        // The empty button name stands for removing the account while the dialog is open.
        QTest::newRow("account gone") << QString();
    }

    void promptsAskThroughTheDialog()
    {
        QFETCH(QString, button);
        TestController fixture;
        UserAccount settings;
        settings.jid = QStringLiteral("alice@example.org");
        settings.enabled = false;
        KivAccount *account = fixture.list->createAccount(settings);
        DialogPrompts prompts;
        QList<PasswordAnswer> answers;
        prompts.askPassword(account, PasswordQuestion::Refused, true,
            [&answers](const PasswordAnswer &answer) { answers.append(answer); });
        // The call has returned and nothing has been answered yet, which shows that it did not
        // wait for the user.
        QVERIFY(answers.isEmpty());
        PassDialog *dialog = nullptr;
        // The dialog appears from the event loop, so the test polls for it. The cast gives null
        // for any other modal widget, and the inner parentheses keep the assignment in one macro
        // argument.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<PassDialog *>(QApplication::activeModalWidget())), 10000);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("labelAcc"))->text(),
            QStringLiteral("Please enter your password for alice@example.org:"));
        QVERIFY(dialog->isSavePasswordChecked());
        // Becomes null once the dialog is deleted, so the wait below tells a deleted dialog from
        // one that is merely hidden.
        const QPointer<PassDialog> shown(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_password")), QStringLiteral("pw"));
        // The question started with the box ticked. Clearing it shows that the answer's keep flag
        // comes from the box as the user left it, not from the value passed in.
        dialog->setSavePasswordChecked(false);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (button.isEmpty())
            fixture.list->removeAccount(account);
        else
            QTest::mouseClick(
                buttons->button(button == QLatin1String("ok") ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown, 10000);
        if (button.isEmpty()) {
            // Checked only after the dialog is gone, so an answer sent while it was being torn
            // down would be noticed too.
            QVERIFY(answers.isEmpty());
            return;
        }
        QCOMPARE(answers.size(), 1);
        const bool ok = button == QLatin1String("ok");
        QCOMPARE(answers.first().given, ok);
        // After Cancel the answer carries no password, although "pw" was typed and the dialog
        // itself would still return it.
        QCOMPARE(answers.first().password, ok ? QStringLiteral("pw") : QString());
        QCOMPARE(answers.first().keep, false);
    }

    // The key question of a signed presence returns at once; the box answers later, and
    // one whose account went away answers nothing.
    void presenceKeyQuestionNeverHoldsTheCaller_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << QStringLiteral("Yes") << 1;
        QTest::newRow("no") << QStringLiteral("No") << 0;
        // Here -1 means that the callback must not run at all, which is different from 0, an
        // answer of no.
        QTest::newRow("account gone") << QString() << -1;
    }

    void presenceKeyQuestionNeverHoldsTheCaller()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        TestController fixture;
        UserAccount settings;
        settings.jid = QStringLiteral("alice@example.org");
        settings.enabled = false;
        KivAccount *account = fixture.list->createAccount(settings);
        DialogPrompts prompts;
        QList<bool> answers;
        prompts.bindPresenceKey(account, QStringLiteral("bob@example.org"), QStringLiteral("0123456789ABCDEF"),
            QStringLiteral("Bob <bob@example.org>"), [&answers](bool bind) { answers.append(bind); });
        QVERIFY(answers.isEmpty());
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())), 10000);
        // The question has to name the contact, not the account that is asking.
        QVERIFY(box->text().startsWith(QLatin1String("bob@example.org signs its presence with the OpenPGP key")));
        const QPointer<QMessageBox> shown(box);
        if (button.isEmpty()) {
            fixture.list->removeAccount(account);
        } else {
            QTest::mouseClick(
                box->button(button == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!shown, 10000);
        // Comparing whole lists also catches a second call: 1 expects one true, 0 one false, and
        // -1 an empty list.
        QCOMPARE(answers, answer < 0 ? QList<bool>() : QList<bool> { answer == 1 });
    }
};

KIVORA_TEST(PassDialogTest)
#include "tst_passdialog.moc"
