/*
 * Drives the contact information window and the avatar menu entries through the real user
 * interface, against a server that the fixture starts once for the whole class. Each case gets two
 * new users who are mutual contacts: alice is made by a whole program controller, bob sits as a
 * plain account in a separate list. A case triggers a menu entry, link, typed command or button,
 * then waits until a window, an avatar or a stanza in the account's ring buffer shows the effect.
 * Answers to modal dialogs have to be registered before the trigger that opens them.
 */
#include "testregistry.h"

#include "accountdialogs.h"
#include "accountidentity.h"
#include "accountmodifydlg.h"
#include "avatarfactory.h"
#include "chatedit.h"
#include "contactinfowindow.h"
#include "contactlistaccountmenu.h"
#include "infodlg.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "programstart.h"
#include "serverfixture.h"
#include "serversession.h"
#include "shownmessagebox.h"
#include "testwait.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// The entry of a menu or of one of its submenus with that text.
QAction *entry(QMenu *menu, const QString &text)
{
    // The search goes depth first in menu order, and an action's own text is compared before its
    // submenu is entered, so the first match wins. The text has to match exactly, with the
    // mnemonic's ampersand, as in "User &Info".
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = entry(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// Picks the file in the next file dialog.
void chooseFile(KivoraTest::ModalDriver &modals, const QString &path)
{
    // This only registers the answer, so call it before triggering the action that opens the
    // dialog. The path is captured by value because the lambda runs after this function has
    // returned.
    modals.then<QFileDialog>([path](QFileDialog *dialog) {
        // The dialog's own file list fills in later; its name field takes the path at once.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // Queued, so that the dialog is accepted from the event loop once this handler has
        // returned, not while it is still running inside the driver.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    });
}

} // namespace

// Every way into the contact information and the pictures, in alice's whole profile
// session, with bob a bare account of the same private prosody.
class ContactInfoServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Holds bob outside the controller's own list. It comes from the fixture, and cleanup forgets
    // both pointers after endCase without deleting them itself.
    KivContactList *bareList = nullptr;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    // One directory serves all cases and goes with the test object, so each picture needs a file
    // name of its own.
    QTemporaryDir pictures;

    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }
    XMPP::Jid aliceJid() const { return XMPP::Jid(alice->jid().bare()); }

    InfoDlg *infoWindow(const XMPP::Jid &jid) const { return KivoraTest::windowOf<InfoDlg>(alice, jid); }

    // The window a step opened, of the right type; closed, so that the next step must
    // open one anew.
    bool closesAfterOpening(const XMPP::Jid &jid, InfoWidget::Type type)
    {
        // The condition assigns the pointer on each try, so once the wait succeeds it holds a
        // window that is both found and visible. A timeout counts as not opened.
        InfoDlg *window = nullptr;
        if (!KivoraTest::waitUntil([&] { return (window = infoWindow(jid)) && window->isVisible(); }))
            return false;
        // Read before close(), because the window may be gone afterwards.
        const bool right = window->infoWidget()->type() == type;
        const QPointer<InfoDlg> guard(window);
        window->close();
        // The window deletes itself later, which only the test's own waits let happen.
        return right && QTest::qWaitFor([&] { return guard.isNull(); }) && !infoWindow(jid);
    }

    QString pictureFile(const QString &name, Qt::GlobalColor color, const QSize &size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = pictures.filePath(name);
        // An empty string stands for a failed save, which callers check before they use the path.
        return image.save(path) ? path : QString();
    }

private slots:
    // start() hands back an error text, and an empty one means success, so a failure prints its
    // reason in the comparison.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        bareList = fixture.newContactList();
        controller = KivoraTest::startProgram(QStringLiteral("contactinfo"));
        QVERIFY(controller);
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("ci"))));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("ci"))), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
    }

    void cleanup()
    {
        // The controller goes first and takes alice with it, so her pointer is just cleared. The
        // options are reset last, when no account of this case is left to react to them.
        delete controller;
        controller = nullptr;
        alice = nullptr;
        fixture.endCase();
        bareList = nullptr;
        bob = nullptr;
        KivOptions::reset();
    }

    void everyWayIntoTheInformationWindowOpensIt()
    {
        KivContact *contact = alice->findContact(bobJid());
        QVERIFY(contact);

        KivContactMenu contactMenu(contact, nullptr);
        QAction *info = entry(&contactMenu, QStringLiteral("User &Info"));
        QVERIFY(info && info->isEnabled());
        info->trigger();
        QVERIFY(closesAfterOpening(bobJid(), InfoWidget::Contact));

        // The vcard query in the link has to lead to the same window as the menu entry does.
        alice->openUri(QUrl(QStringLiteral("xmpp:%1?vcard").arg(bobJid().bare())));
        QVERIFY(closesAfterOpening(bobJid(), InfoWidget::Contact));

        auto *chat = qobject_cast<KivChatDlg *>(alice->actionOpenChat(bobJid()));
        QVERIFY(chat);
        QAction *chatInfo = chat->chatAction(QStringLiteral("chat_info"));
        QVERIFY(chatInfo && chatInfo->isEnabled());
        chatInfo->trigger();
        QVERIFY(closesAfterOpening(bobJid(), InfoWidget::Contact));

        auto *edit = chat->findChild<ChatEdit *>();
        QVERIFY(edit);
        // A widget gets the keyboard focus only in an active window, so the chat window is
        // activated and waited for before setFocus().
        chat->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(chat->window()));
        edit->setFocus();
        // Ctrl+Space switches the edit to command mode, so the word typed next and the Return run
        // a command instead of sending a message to bob.
        QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(chat->isCommandModeOpen());
        QTest::keyClicks(edit, QStringLiteral("vcard"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(closesAfterOpening(bobJid(), InfoWidget::Contact));

        // A second request raises the open window instead of opening another.
        info->trigger();
        QTRY_VERIFY(infoWindow(bobJid()));
        InfoDlg *first = infoWindow(bobJid());
        alice->actionInfo(bobJid(), true);
        // Both checks are needed: a count of 1 rules out a second window, and the equal pointer
        // rules out that the first was closed and replaced.
        QCOMPARE(KivoraTest::windowsOf<ContactInfoWindow>(alice, bobJid()).size(), 1);
        QCOMPARE(infoWindow(bobJid()), first);
        first->close();

        QWidget *settings = AccountDialogs::openSettingsDialog(alice);
        QVERIFY(settings);
        auto *personal = settings->findChild<QPushButton *>(QStringLiteral("pb_vcard"));
        QVERIFY(personal && personal->isEnabled());
        QTest::mouseClick(personal, Qt::LeftButton);
        // The button in the account's own settings leads to the user's own data, hence the type
        // Own and not Contact.
        QVERIFY(closesAfterOpening(aliceJid(), InfoWidget::Own));
        settings->close();
    }

    void thePictureEntriesSetAndClearPictures()
    {
        KivContact *contact = alice->findContact(bobJid());
        QVERIFY(contact);
        const QString red = pictureFile(QStringLiteral("red.png"), Qt::red, QSize(40, 40));
        QVERIFY(!red.isEmpty());
        auto *chat = qobject_cast<KivChatDlg *>(alice->actionOpenChat(bobJid()));
        QVERIFY(chat);
        auto *chatAvatar = chat->findChild<QWidget *>(QStringLiteral("avatar"));
        QVERIFY(chatAvatar);
        // Grabbing the widget renders it, so the middle pixel tells what the user sees, not what
        // the avatar store holds.
        const auto chatShows = [chatAvatar](const QColor &color) {
            const QImage shown = chatAvatar->grab().toImage();
            return shown.pixelColor(shown.width() / 2, shown.height() / 2) == color;
        };

        {
            KivContactMenu contactMenu(contact, nullptr);
            KivoraTest::ModalDriver modals;
            chooseFile(modals, red);
            entry(&contactMenu, QStringLiteral("&Assign Custom Picture"))->trigger();
            QVERIFY(modals.done());
        }
        QTRY_VERIFY(!AvatarFactory::getAvatar(bobJid()).isNull());
        QCOMPARE(AvatarFactory::getAvatar(bobJid()).toImage().pixel(20, 20), QColor(Qt::red).rgb());
        QTRY_VERIFY(chatShows(Qt::red));
        {
            // A new menu is built here, after the picture has been assigned, so its entries
            // reflect the contact as it is now.
            KivContactMenu contactMenu(contact, nullptr);
            entry(&contactMenu, QStringLiteral("&Clear Custom Picture"))->trigger();
        }
        QTRY_VERIFY(AvatarFactory::getAvatar(bobJid()).isNull());
        QTRY_VERIFY(!chatShows(Qt::red));
    }

    // The account menu's avatar entries publish a picture the user chooses and withdraw it.
    void theAvatarMenuPublishesAndWithdrawsTheOwnPicture()
    {
        const QString wide = pictureFile(QStringLiteral("wide.png"), Qt::blue, QSize(400, 200));
        QVERIFY(!wide.isEmpty());
        // Avatars are published over PEP, and whether the server offers it is known only some time
        // after login.
        QVERIFY(KivoraTest::waitUntil([this] { return alice->identity()->isPEPAvailable(); }));
        // Both the metadata namespace and the needle have to occur in the same stanza, so a match
        // elsewhere in the buffer does not count.
        const auto published = [this](const QString &needle) {
            for (const QString &text : KivoraTest::ringTexts(alice, false)) {
                if (text.contains(QLatin1String("urn:xmpp:avatar:metadata")) && text.contains(needle))
                    return true;
            }
            return false;
        };

        ContactListAccountMenu accountMenu(alice, nullptr);
        QAction *set = entry(&accountMenu, QStringLiteral("Set Avatar"));
        QVERIFY(set && set->isEnabled());
        {
            KivoraTest::ModalDriver modals;
            chooseFile(modals, wide);
            set->trigger();
            QVERIFY(modals.done());
        }
        // The source picture is 400 by 200 pixels, so a published width of 96 shows that it was
        // scaled down before it was sent.
        QVERIFY(KivoraTest::waitUntil([&] { return published(QStringLiteral("width=\"96\"")); }, 10000));

        // A file that is no picture keeps the avatar and says why.
        const QString notes = pictures.filePath(QStringLiteral("notes.png"));
        {
            // The file is named like a PNG but holds text, so its name alone cannot give it away.
            // The block closes the file, which flushes it before the dialog picks it.
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("plain words, no picture") > 0);
        }
        {
            KivoraTest::ModalDriver modals;
            chooseFile(modals, notes);
            set->trigger();
            QVERIFY(modals.done());
        }
        QMessageBox *warning = nullptr;
        // The assignment inside the macro is retried until the box appears, and leaves the pointer
        // set for the checks below. The box is found by the file path written with native
        // separators.
        QTRY_VERIFY(warning = KivoraTest::shownMessageBoxSaying(QDir::toNativeSeparators(notes)));
        QCOMPARE(warning->icon(), QMessageBox::Warning);
        warning->close();
        // An empty metadata element is how an avatar is withdrawn. Its absence shows that the
        // failed choice left the published picture alone, and the last step waits for this same
        // text.
        QVERIFY(!published(QStringLiteral("<metadata xmlns=\"urn:xmpp:avatar:metadata\"/>")));

        entry(&accountMenu, QStringLiteral("Unset Avatar"))->trigger();
        QVERIFY(KivoraTest::waitUntil(
            [&] { return published(QStringLiteral("<metadata xmlns=\"urn:xmpp:avatar:metadata\"/>")); }, 10000));
    }
};

KIVORA_TEST(ContactInfoServerTest)
#include "tst_contactinfo_server.moc"
