/*
 * Walks one plug-in through a full cycle in a running program: switched on, configured, switched
 * off, switched on again and then used for an audio session. The steps share one program object
 * and one device watcher, and each step starts from the state the one before it left, so their
 * order is fixed. A choice made in the settings dialog is checked in the watcher and in the stored
 * options. The last part clears the watcher to show that the saved choice comes back.
 */
#include "testregistry.h"

#include "pluginpagesupport.h"

#include "kivcon.h"
#include "kivmedia.h"
#include "kivoptions.h"
#include "mediadevicewatcher.h"
#include "optionsdlg.h"
#include "pluginmanager.h"
#include "pluginsoptionsdlg.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testprofile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace {

const QString mediaPlugin = QStringLiteral("gstmedia");

} // namespace

// The delivered GStreamer media plug-in switched from the preferences window: on, it is the
// program's media provider and its page picks the call devices; off, the media are gone.
class MediaPluginPageTest : public QObject {
    Q_OBJECT

private:
    PluginPageTest::DeliveredPluginProgram program;

private slots:
    void initTestCase()
    {
        // The call returns a text, and the comparison with an empty one makes any other result
        // show up in the failure message.
        QCOMPARE(program.start(QStringLiteral("mediapluginpage"), QStringLiteral("gstmedia"), mediaPlugin), QString());
    }

    void cleanupTestCase() { program.stop(); }

    void switchingThePluginInstallsTheProvider()
    {
        QVERIFY(program.openPluginsPage());
        QTreeWidget *tree = program.tree();
        QTreeWidgetItem *row = program.row();
        QVERIFY(row);
        // Without this starting point, finding a provider after the switch would not show that the
        // switch installed it.
        QVERIFY(!KivMedia::isProviderSet());

        MediaDeviceWatcher *watcher = MediaDeviceWatcher::instance();
        // The spy lives to the end of the test, so its count adds up: exactly one after switching
        // on, at least two after switching off.
        QSignalSpy availability(watcher, &MediaDeviceWatcher::availibityChanged);
        QVERIFY(program.switchPlugin(true));
        QVERIFY(KivMedia::isProviderSet());
        QCOMPARE(availability.size(), 1);
        // Nothing chosen yet: a call could not start.
        QVERIFY(watcher->audioInput().isEmpty() && watcher->videoInput().isEmpty());

        QToolButton *settings = program.settingsButton();
        QVERIFY(settings && settings->isEnabled());
        // The guarded pointer turns null when the dialog is destroyed, which is what the wait
        // after the OK click looks for.
        QPointer<PluginsOptionsDlg> dialog = program.openSettings();
        QVERIFY(dialog);
        auto *microphone = dialog->findChild<QComboBox *>(QStringLiteral("cb_audioInput"));
        auto *speaker = dialog->findChild<QComboBox *>(QStringLiteral("cb_audioOutput"));
        auto *camera = dialog->findChild<QComboBox *>(QStringLiteral("cb_videoInput"));
        QVERIFY(microphone && speaker && camera);
        QVERIFY(microphone->findData(QStringLiteral("test:tone-440")) >= 0);
        // Picked with the keyboard as a user does: from "None" down to the second tone.
        microphone->setFocus();
        QTest::keyClick(microphone, Qt::Key_Down);
        QTest::keyClick(microphone, Qt::Key_Down);
        QCOMPARE(microphone->currentData().toString(), QStringLiteral("test:tone-880"));
        // If an id were not in the list, findData would give -1 and clear the selection, and the
        // comparison with the watcher after OK would fail.
        camera->setCurrentIndex(camera->findData(QStringLiteral("test:bars")));
        speaker->setCurrentIndex(speaker->findData(QStringLiteral("test:null")));
        QVERIFY(
            dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/options-gstmedia.png")));

        // Created after the choices are made, so that it counts just the signals that follow from
        // here on.
        QSignalSpy chosen(watcher, &MediaDeviceWatcher::updated);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QVERIFY(chosen.size() >= 1);
        QCOMPARE(watcher->audioInput(), QStringLiteral("test:tone-880"));
        QCOMPARE(watcher->audioOutput(), QStringLiteral("test:null"));
        QCOMPARE(watcher->videoInput(), QStringLiteral("test:bars"));
        QCOMPARE(KivOptions::instance()->getOption("plugins.options.gstmedia.audio-input").toString(),
            QStringLiteral("test:tone-880"));

        // Off: the provider goes, and the accounts hear of it.
        QVERIFY(program.switchPlugin(false));
        QVERIFY(!KivMedia::isProviderSet());
        QVERIFY(availability.size() >= 2);
        QVERIFY(watcher->features()->audioInputDevices().isEmpty());

        // On again, the saved choice is reported at once.
        watcher->setDevices(QString(), QString(), QString());
        // The watcher's devices were cleared just before, so the id compared below cannot be a
        // leftover from the dialog.
        PluginPageTest::clickBox(tree, row);
        QTRY_VERIFY_WITH_TIMEOUT(KivMedia::isProviderSet(), 10000);
        QCOMPARE(watcher->audioInput(), QStringLiteral("test:tone-880"));

        // The engine works again after the plug-in was switched off and back on.
        KivMedia::RtpSession session;
        // Both spies are connected before the start, so that a signal sent during the call is
        // counted too.
        QSignalSpy started(&session, &KivMedia::RtpSession::started);
        QSignalSpy error(&session, &KivMedia::RtpSession::error);
        session.setAudioInputId(watcher->audioInput());
        session.setAudioOutputId(watcher->audioOutput());
        session.start();
        // Waiting for either signal lets a failed start end the wait at once, not after the ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(started.size() + error.size() > 0, 10000);
        QCOMPARE(error.size(), 0);
        // For an empty list value(0) gives a default payload, so the comparison fails where an
        // index access would be out of bounds.
        QCOMPARE(session.localAudioPayloads().value(0).name(), QStringLiteral("PCMU"));
    }
};

KIVORA_TEST(MediaPluginPageTest)

#include "tst_mediapluginpage.moc"
