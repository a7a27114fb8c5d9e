#include "testregistry.h"

#include "iconaction.h"
#include "kivactionlist.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "showtextdlg.h"
#include "testenvironment.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <memory>

// The read-only text window, on its own and as the main window's help entries open it.
class ShowTextDlgTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

    static QPointer<ShowTextDlg> openedBy(MainWin *window, const char *name)
    {
        IconAction *action
            = window->actionList()->actionsForType(KivActionList::ListTypeMainWindow).action(QLatin1String(name));
        if (!action || !action->isEnabled())
            return nullptr;
        const QList<ShowTextDlg *> before = window->findChildren<ShowTextDlg *>();
        action->trigger();
        for (ShowTextDlg *dialog : window->findChildren<ShowTextDlg *>()) {
            if (!before.contains(dialog))
                return dialog;
        }
        return nullptr;
    }

private slots:
    void fileTextIsShownReadOnly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << QByteArray() << false << QString();
        QTest::newRow("last line without break") << QByteArray("one\ntwo") << true << QStringLiteral("one\ntwo\n");
        QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f\n") << true << QStringLiteral("gr\u00fc\u00df\n");
    }

    void fileTextIsShownReadOnly()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, shown);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.txt"));
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QPointer<ShowTextDlg> dialog = new ShowTextDlg(path);
        dialog->show();
        QCOMPARE(dialog->objectName(), QStringLiteral("ShowTextDlg"));
        QCOMPARE(dialog->size(), QSize(560, 384));
        QTextEdit *text = dialog->findChild<QTextEdit *>(QStringLiteral("textEdit"));
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->toPlainText(), shown);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QCOMPARE(buttons->buttons().size(), 1);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
    }

    void plainMeansPlain()
    {
        const QString markup = QStringLiteral("<b>Provider</b> &amp; <i>more</i>");
        std::unique_ptr<ShowTextDlg> plain(new ShowTextDlg(markup, true, false));
        QTextEdit *text = plain->textEdit();
        QCOMPARE(text->toPlainText(), markup);
        QVERIFY(!text->acceptRichText());
        std::unique_ptr<ShowTextDlg> rich(new ShowTextDlg(markup, true, true));
        QCOMPARE(rich->textEdit()->toPlainText(), QStringLiteral("Provider & more"));
        QVERIFY(rich->textEdit()->acceptRichText());
        QVERIFY(rich->textEdit()->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    }

    void helpEntriesShowTheReadMeAndTheDiagnostics()
    {
        KivOptions::reset();
        auto *environment = new TestEnvironment;
        auto *contactList = new KivContactList(environment, environment);
        std::unique_ptr<MainWin> window(new MainWin(false, false, contactList));

        QPointer<ShowTextDlg> readme = openedBy(window.get(), "help_readme");
        QVERIFY(readme);
        QVERIFY(readme->isVisible());
        QCOMPARE(readme->size(), QSize(560, 384));
        QTextEdit *page = readme->textEdit();
        QVERIFY(page->acceptRichText());
        QVERIFY(page->toPlainText().startsWith(QLatin1String("Kivora")));
        QVERIFY(page->toHtml().contains(QLatin1String("<table")));
        QVERIFY(!page->toPlainText().contains(QLatin1String("](")));
        readme->grab().save(QStringLiteral("readme.png"));

        QPointer<ShowTextDlg> plugins = openedBy(window.get(), "help_diag_qcaplugin");
        QVERIFY(plugins);
        QVERIFY(!plugins->textEdit()->acceptRichText());
        QCOMPARE(plugins->textEdit()->toPlainText(), QCA::pluginDiagnosticText());
        // The key storage window names every store the plug-ins offer and what is in it,
        // or says there is none; it is never blank.
        QPointer<ShowTextDlg> keys = openedBy(window.get(), "help_diag_qcakeystore");
        QVERIFY(keys);
        QCOMPARE(keys->windowTitle(), QStringLiteral("Key Storage"));
        QCA::KeyStoreManager::start();
        QCA::KeyStoreManager stores;
        QSignalSpy searched(&stores, &QCA::KeyStoreManager::busyFinished);
        if (stores.isBusy())
            QVERIFY(searched.wait(10000));
        const QStringList ids = stores.keyStores();
        QTRY_VERIFY(!keys->textEdit()->toPlainText().contains(QStringLiteral("Looking for key stores")));
        const QString shown = keys->textEdit()->toPlainText();
        QVERIFY(!shown.trimmed().isEmpty());
        if (ids.isEmpty()) {
            QVERIFY(shown.startsWith(
                QStringLiteral("No key stores were found: none of the security plug-ins offers one here.")));
        }
        for (const QString &id : ids) {
            QCA::KeyStore store(id, &stores);
            QVERIFY2(shown.contains(store.name()), qPrintable(shown));
        }
        keys->grab().save(QStringLiteral("keystorage.png"));

        for (ShowTextDlg *dialog : { readme.data(), plugins.data(), keys.data() })
            dialog->close();
        QTRY_VERIFY(!readme && !plugins && !keys);
        window.reset();
        delete environment;
    }
};

KIVORA_TEST(ShowTextDlgTest)
#include "tst_showtextdlg.moc"
