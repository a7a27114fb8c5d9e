/*
 * Checks the frame above the contact list that shows the avatar, the status message and the mood,
 * activity and tune buttons. The tests find the child widgets by object name, so renaming one in
 * the frame breaks them. Settings reach the frame through the shared options, either before it is
 * built or while it exists, and user input comes back as signals counted by QSignalSpy. The
 * options are reset before each test function and each data row.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "rosteravatarframe.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

class RosterAvatarFrameTest : public QObject {
    Q_OBJECT

    static QPixmap square(int edge)
    {
        QPixmap pixmap(edge, edge);
        pixmap.fill(Qt::blue);
        return pixmap;
    }

private slots:
    void init() { KivOptions::reset(); }

    void avatarSizes_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("withAvatar");
        QTest::addColumn<int>("shown");
        // The shown edge is the larger of the configured size and twice the radius: 2 * 30 = 60
        // exceeds 52, while 2 * 5 = 10 does not. Without an avatar the radius plays no part and 52
        // stays.
        QTest::newRow("radius wider than the size") << 30 << 52 << true << 60;
        QTest::newRow("default radius") << 5 << 52 << true << 52;
        QTest::newRow("square corners") << 0 << 40 << true << 40;
        QTest::newRow("no avatar keeps the configured size") << 30 << 52 << false << 52;
    }

    void avatarSizes()
    {
        QFETCH(int, radius);
        QFETCH(int, size);
        QFETCH(bool, withAvatar);
        QFETCH(int, shown);
        KivOptions *options = KivOptions::instance();
        // Both options are set before the frame exists, so this covers the values read at
        // construction; optionsApplyLive() covers later changes.
        options->setOption(QStringLiteral("options.ui.contactlist.avatars.radius"), radius);
        options->setOption(QStringLiteral("options.ui.contactlist.roster-avatar-frame.avatar.size"), size);
        RosterAvatarFrame frame;
        // The source is 100 pixels wide, larger than any expected size, so the picture has to be
        // scaled down.
        frame.setAvatar(withAvatar ? square(100) : QPixmap());
        auto *label = frame.findChild<QLabel *>(QStringLiteral("lb_avatar"));
        QVERIFY(label);
        QCOMPARE(label->size(), QSize(shown, shown));
        // The minimum size matches too, so a layout cannot squeeze the label below the picture.
        QCOMPARE(label->minimumSize(), QSize(shown, shown));
        const QPixmap picture = label->pixmap();
        QCOMPARE(picture.isNull(), !withAvatar);
        // A null picture has no pixels to examine.
        if (!withAvatar)
            return;
        QCOMPARE(picture.size(), QSize(shown, shown));
        // Rounded corners leave the corner pixel clear; square ones keep it.
        const QImage image = picture.toImage();
        QCOMPARE(qAlpha(image.pixel(0, 0)) == 0, radius != 0);
        // The centre stays opaque even at radius 30 on a 60 pixel picture, where the rounding
        // turns the square into a circle.
        QCOMPARE(qAlpha(image.pixel(shown / 2, shown / 2)), 255);
    }

    void optionsApplyLive()
    {
        // The frame is built first and the options change afterwards. Each result is compared
        // straight after setOption(), without running the event loop, so the frame has to react
        // within that call.
        RosterAvatarFrame frame;
        frame.setAvatar(square(100));
        auto *label = frame.findChild<QLabel *>(QStringLiteral("lb_avatar"));
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.contactlist.roster-avatar-frame.avatar.size"), 36);
        QCOMPARE(label->size(), QSize(36, 36));
        options->setOption(QStringLiteral("options.ui.contactlist.roster-avatar-frame.avatar.margin"), 4);
        QCOMPARE(frame.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_3"))->contentsMargins(),
            QMargins(4, 4, 4, 4));
        auto *tune = frame.findChild<QToolButton *>(QStringLiteral("tb_tune"));
        QVERIFY(!tune->isChecked());
        options->setOption(QStringLiteral("options.extended-presence.tune.publish"), true);
        QVERIFY(tune->isChecked());
        // This is the text form used by QFont::toString(), whose second field is the point size,
        // here 17.
        options->setOption(
            QStringLiteral("options.ui.look.font.contactlist"), QStringLiteral("Serif,17,-1,5,50,0,0,0,0,0"));
        QCOMPARE(frame.findChild<QLineEdit *>(QStringLiteral("le_status_text"))->font().pointSize(), 17);
    }

    void statusMessageEditing()
    {
        RosterAvatarFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QSignalSpy changed(&frame, &RosterAvatarFrame::statusMessageChanged);
        auto *edit = frame.findChild<QLineEdit *>(QStringLiteral("le_status_text"));
        // Sets the message that Escape has to bring back later.
        frame.setStatusMessage(QStringLiteral("At lunch"));
        QCOMPARE(edit->text(), QStringLiteral("At lunch"));

        edit->setFocus();
        // Selecting everything makes the typed text replace the old message instead of adding to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Typing away"));
        // Escape drops the edit: the last set message returns, the cursor goes to the start, the
        // field loses focus and nothing is emitted.
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QStringLiteral("At lunch"));
        QCOMPARE(edit->cursorPosition(), 0);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!edit->hasFocus());

        // Return sends even an unchanged message.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("At lunch"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Back"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("Back"));
        // Return also makes the new text the frame's current message, without a call to
        // setStatusMessage().
        QCOMPARE(frame.statusMessage(), QStringLiteral("Back"));
        QVERIFY(!edit->hasFocus());
    }

    void buttonsAskForMoodAndActivity()
    {
        RosterAvatarFrame frame;
        QSignalSpy mood(&frame, &RosterAvatarFrame::setMood);
        QSignalSpy activity(&frame, &RosterAvatarFrame::setActivity);
        // QTest sends the click straight to the widget, so the frame need not be shown. Each
        // button has its own signal, and one click must emit it once.
        QTest::mouseClick(frame.findChild<QToolButton *>(QStringLiteral("tb_mood")), Qt::LeftButton);
        QTest::mouseClick(frame.findChild<QToolButton *>(QStringLiteral("tb_activity")), Qt::LeftButton);
        QCOMPARE(mood.size(), 1);
        QCOMPARE(activity.size(), 1);
    }
};

KIVORA_TEST(RosterAvatarFrameTest)

#include "tst_rosteravatarframe.moc"
