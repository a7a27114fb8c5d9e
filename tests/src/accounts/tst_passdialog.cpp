/*
 * Drives a shown PassDialog with simulated typing, clicks and the Return key, then reads back its
 * result, password and save choice. The input widgets are looked up by object name, so renaming
 * one in the dialog breaks these tests. The last case checks how an account name that contains
 * markup is displayed, and saves a picture of the dialog.
 */
#include "testregistry.h"

#include "passdialog.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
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
        // The typed text and the tick are compared in this row too, so a cancelled dialog still
        // hands back what was entered; only result() tells the two endings apart.
        QTest::newRow("cancel") << "s3cret pass" << true << false << int(QDialog::Rejected);
    }

    void answers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, tickSave);
        QFETCH(bool, pressOk);
        QFETCH(int, result);

        PassDialog dialog(QStringLiteral("alice@example.org/desk"));
        // Starts unticked so that the single click below ends ticked; from a ticked start the same
        // click would clear the box.
        dialog.setSavePasswordChecked(false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("le_password"));
        auto *save = dialog.findChild<QCheckBox *>(QStringLiteral("cb_savePassword"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(edit && save && buttons);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);

        QTest::keyClicks(edit, typed);
        // The click lands 4 pixels from the left edge, at half height. mouseClick aims at the
        // widget's centre by default, which can miss the clickable part when the box is stretched
        // wider than its label.
        if (tickSave)
            QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(4, save->height() / 2));
        QTest::mouseClick(buttons->button(pressOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(dialog.result(), result);
        QCOMPARE(dialog.password(), typed);
        QCOMPARE(dialog.isSavePasswordChecked(), tickSave);
    }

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
        // text() returns the raw string under any format, so this line is what shows that the tags
        // are not rendered; as rich text the name would show a bold x.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(dialog.windowTitle().contains(QLatin1String("Wrong Account Password")));
        QVERIFY(dialog.isSavePasswordChecked());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/passdialog.png"));
    }
};

KIVORA_TEST(PassDialogTest)
#include "tst_passdialog.moc"
