/*
 * Checks the pictures in a form against a running XMPP server, a scripted service that sends a
 * CAPTCHA form, and a small local web server. The first test logs an account in, asks the service
 * for its form and shows it, with pictures coming from three places: inside the reply, from the
 * service by content id, and from the web. Both servers keep track of what they are asked for, so
 * the test can tell that pictures are fetched once and the sound not at all. The second test needs
 * only the web server and checks which answers are accepted as pictures.
 */
#include "clientaccount.h"
#include "jt_register.h"
#include "prosodyserver.h"
#include "scriptedcomponent.h"
#include "testregistry.h"
#include "xdatamediawidget.h"
#include "xdatawidget.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

using KivoraTest::ProsodyServer;
using KivoraTest::ScriptedComponent;

namespace {

// Each picture gets its own size, which tells them apart in the comparisons, and its own colour
// and text, which tell them apart in the saved screenshot.
QByteArray picture(const QSize &size, const QColor &color, const QString &text)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every request on its port with one fixed answer, and counts the requests.
class OneAnswerHttpServer : public QTcpServer {
public:
    OneAnswerHttpServer(const QByteArray &status, const QByteArray &type, const QByteArray &body)
    {
        // The answer is put together once. The length is that of the real body, so an oversized
        // body is also announced as such.
        answer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        connect(this, &QTcpServer::newConnection, this, [this]() {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The socket is also the context of the connection, so the lambda cannot run once
                // the socket is gone.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    request += socket->readAll();
                    // A request may arrive in pieces. It is complete at the blank line after its
                    // headers; until then nothing is counted or answered.
                    if (!request.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    request.clear();
                    socket->write(answer);
                    // Closes only after the pending bytes are written, so a large answer is not
                    // cut off.
                    socket->disconnectFromHost();
                });
                // The signal comes from the socket itself, so it is deleted later by the event
                // loop and not inside its own signal.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one; url() has to ask for it.
        listen(QHostAddress::LocalHost);
    }

    // The path follows the port directly and so has to begin with a slash.
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    // Counts complete requests, whatever path they ask for.
    int requests = 0;

private:
    QByteArray answer;
    // The part of a request that has arrived so far; emptied once the request is complete.
    QByteArray request;
};

// True only for exactly this number of pictures, so one too many fails like one too few. A media
// widget still waiting for its picture has a null pixmap and is not counted.
bool showsImage(XDataWidget *widget, int count)
{
    int shown = 0;
    for (XDataMediaWidget *media : widget->findChildren<XDataMediaWidget *>())
        shown += media->pixmap().isNull() ? 0 : 1;
    return shown == count;
}

// A registration service whose form is a CAPTCHA: the first image comes with the
// answer, the second is asked for by content id, the third is on a web server.
const char registrationService[] = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath
import base64

xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0004")
xmpp.register_plugin("xep_0221")
xmpp.register_plugin("xep_0231")
xmpp.register_plugin("xep_0077")
bob = xmpp.plugin["xep_0231"]
given = bob._get_bob

def counted(jid, node, ifrom, cid):
    peer.emit("bob_request", {"cid": cid, "from": str(ifrom)})
    return given(jid, node, ifrom, cid)

bob.api.register(counted, "get_bob")
images = {}

@peer.command("images")
async def set_images(args):
    images["inline"] = base64.b64decode(args["inline"])
    images["asked"] = base64.b64decode(args["asked"])
    images["web"] = args["web"]
    images["inline_cid"] = await bob.set_bob(images["inline"], "image/png")
    images["asked_cid"] = await bob.set_bob(images["asked"], "image/png")
    return {"inline": images["inline_cid"], "asked": images["asked_cid"]}

def media(uri, width, height):
    return ("<media xmlns='urn:xmpp:media-element' width='%d' height='%d'>"
            "<uri type='image/png'>%s</uri></media>" % (width, height, uri))

def form_request(iq):
    if iq["type"] != "get":
        return
    peer.emit("form_request", {"from": str(iq["from"])})
    inline = base64.b64encode(images["inline"]).decode()
    xml = ("<iq xmlns='jabber:component:accept' type='result' id='%s' from='%s' to='%s'>"
        "<query xmlns='jabber:iq:register'>"
        "<instructions>Prove you are a person.</instructions>"
        "<x xmlns='jabber:x:data' type='form'><title>Kivora sign-up</title>"
        "<instructions>Type what the pictures show &lt;b&gt;here&lt;/b&gt;.</instructions>"
        "<field var='FORM_TYPE' type='hidden'><value>urn:xmpp:captcha</value></field>"
        "<field var='from' type='hidden'><value>%s</value></field>"
        "<field var='challenge' type='hidden'><value>kivora-1</value></field>"
        "<field var='ocr' type='text-single' label='Letters in the picture'><required/>%s</field>"
        "<field var='picture_recog' type='text-single' label='What the second picture shows'>%s</field>"
        "<field var='qa' type='text-single' label='The colour of the third picture'>%s</field>"
        "<field var='audio_recog' type='text-single' label='What you hear'>"
        "<media xmlns='urn:xmpp:media-element'><uri type='audio/x-wav'>%s</uri></media></field>"
        "</x>"
        "<data xmlns='urn:xmpp:bob' cid='%s' type='image/png'>%s</data>"
        "</query></iq>") % (iq["id"], iq["to"], iq["from"], iq["to"],
            media("cid:" + images["inline_cid"], 150, 50),
            media("cid:" + images["asked_cid"], 0, 0),
            media(images["web"], 0, 0), images["web"] + ".wav",
            images["inline_cid"], inline)
    xmpp.send_raw(xml)

xmpp.register_handler(Callback("kivora form", MatchXPath("{jabber:component:accept}iq/{jabber:iq:register}query"),
                               form_request))
)";

} // namespace

class XDataWidgetServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Declared after the QCA initializer, so it is built when QCA is ready and destroyed before
    // QCA is shut down.
    ProsodyServer server { { "alice" } };
    const QString secret = QStringLiteral("kivora-forms-secret");

private slots:
    void initTestCase()
    {
        // The server has to know the component before it starts. The name and the secret are the
        // ones the service uses later to connect.
        server.addExternalComponent(QStringLiteral("signup"), secret);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void captchaImagesComeOnceFromTheSenderAndTheWeb()
    {
        const QByteArray web = picture(QSize(120, 40), Qt::darkGreen, QStringLiteral("green"));
        // The form's sound has an address on this server too, so fetching it would raise the
        // request count.
        OneAnswerHttpServer http("200 OK", "image/png", web);
        QVERIFY(http.isListening());

        ScriptedComponent service(server);
        // The script puts its own function in front of the lookup by content id. It reports each
        // lookup as a bob_request event and then passes it on, which is how the test learns who
        // asked for which picture.
        QVERIFY(service.start(QStringLiteral("signup"), secret, QString::fromUtf8(registrationService)));
        // The pictures travel as Base64 text and are decoded by the script. The web picture is
        // passed only as an address. The call returns the content ids, which are needed to check
        // the bob_request event.
        const auto cids = service.call(QStringLiteral("images"),
            { { QStringLiteral("inline"),
                  QString::fromLatin1(picture(QSize(300, 50), Qt::darkBlue, QStringLiteral("K1V0RA")).toBase64()) },
                { QStringLiteral("asked"),
                    QString::fromLatin1(picture(QSize(80, 40), Qt::darkRed, QStringLiteral("cat")).toBase64()) },
                { QStringLiteral("web"), http.url(QStringLiteral("/kivora.png")) } });
        QVERIFY(cids);

        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        const XMPP::Jid serviceJid(service.jid());

        auto *task = new XMPP::JT_Register(account.client.rootTask());
        task->getForm(serviceJid);
        // The spy has to be in place before the task starts, or a quick end could be missed.
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(true);
        QVERIFY(finished.wait());
        QVERIFY(task->success());
        QVERIFY(task->hasXData());
        // A copy of the form, which is loaded into two widgets below.
        const XMPP::XData form = task->xdata();

        // Declared before the widgets that use it, so it outlives them. Both widgets share it and
        // the client.
        QNetworkAccessManager network;
        XDataWidget widget(nullptr, &account.client, serviceJid, &network);
        widget.loadForm(form);
        widget.resize(420, 420);
        widget.show();
        // The inline image, the one asked for and the web one; the audio challenge is left out.
        QTRY_VERIFY_WITH_TIMEOUT(showsImage(&widget, 3), 10000);
        QVERIFY(!widget.findChild<QLineEdit *>(QStringLiteral("audio_recog")));
        const QList<XDataMediaWidget *> media = widget.findChildren<XDataMediaWidget *>();
        // There is no fourth widget waiting for the sound.
        QCOMPARE(media.size(), 3);
        // 150 x 50 squeezes the 300 x 50 picture; no size shows the others as they are.
        QCOMPARE(media.at(0)->pixmap().size(), QSize(150, 50));
        QCOMPARE(media.at(1)->pixmap().size(), QSize(80, 40));
        QCOMPARE(media.at(2)->pixmap().size(), QSize(120, 40));
        auto *ocr = widget.findChild<QLineEdit *>(QStringLiteral("ocr"));
        QVERIFY(ocr);
        // The picture has to stand above the line it asks about. The top of the line edit is
        // mapped to the form for the comparison.
        QVERIFY(media.at(0)->geometry().bottom() < ocr->mapTo(&widget, QPoint(0, 0)).y());
        // One request in all: the web picture was fetched once, and the address of the sound,
        // which is on the same server, was not fetched.
        QCOMPARE(http.requests, 1);

        // Kept for looking at; here the saving itself also has to succeed.
        QVERIFY(widget.grab().save(QStringLiteral("xdatawidget-captcha.png")));

        // Only the image that did not come with the form was asked for, by this account.
        const auto asked = service.waitForEvent(QStringLiteral("bob_request"));
        QVERIFY(asked);
        // The event names the content id of the second picture. The first one came inside the
        // reply to the form request and needs no lookup.
        QCOMPARE(
            asked->value(QStringLiteral("cid")).toString(), cids->toObject().value(QStringLiteral("asked")).toString());
        // The full address includes the resource "desk", so the request went out through this
        // login.
        QCOMPARE(asked->value(QStringLiteral("from")).toString(), account.client.jid().full());

        // A second form with the same images asks nothing more of the service.
        XDataWidget again(nullptr, &account.client, serviceJid, &network);
        again.loadForm(form);
        QTRY_VERIFY_WITH_TIMEOUT(showsImage(&again, 3), 10000);
        // A round trip to the service gives a lookup caused by the second form time to be reported
        // before the events are searched.
        QVERIFY(service.call(QStringLiteral("echo")));
        bool askedAgain = false;
        // The event already taken by waitForEvent is the one from the first form; another
        // bob_request here would mean that the picture was not kept.
        for (const auto &event : service.pendingEvents())
            askedAgain = askedAgain || event.name == QLatin1String("bob_request");
        QVERIFY(!askedAgain);

        ocr->setText(QStringLiteral("K1V0RA"));
        const XMPP::XData::FieldList answer = widget.fields();
        QStringList vars;
        for (const auto &field : answer)
            vars += field.var();
        // The hidden fields go back with the answer. The sound field was optional, so it is
        // missing alone and "qa" behind it stays.
        QCOMPARE(vars, (QStringList { "FORM_TYPE", "from", "challenge", "ocr", "picture_recog", "qa" }));
        // Index 3 is "ocr", after the three hidden fields. Its picture is not sent back with the
        // typed text.
        QCOMPARE(answer.at(3).value(), QStringList { "K1V0RA" });
        QVERIFY(answer.at(3).mediaElement().isEmpty());
    }

    void webImagesNeedASuccessfulAnswerWithinTheLimit_data()
    {
        QTest::addColumn<QByteArray>("status");
        // The number of bytes added behind the picture; 0 leaves it as it is.
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<bool>("shown");
        QTest::newRow("200") << QByteArray("200 OK") << 0 << true;
        // The body is a proper picture, so only the status can be the reason for refusing it.
        QTest::newRow("404 with an image") << QByteArray("404 Not Found") << 0 << false;
        QTest::newRow("body over the limit")
            << QByteArray("200 OK") << int(XDataMediaWidget::maximumBytes + 10) << false;
    }

    void webImagesNeedASuccessfulAnswerWithinTheLimit()
    {
        QFETCH(QByteArray, status);
        QFETCH(int, bodyBytes);
        QFETCH(bool, shown);
        QByteArray body = picture(QSize(60, 20), Qt::black, QStringLiteral("K"));
        // The zero bytes follow a complete picture, so the size is what sets this row apart from
        // the one that is shown.
        if (bodyBytes > 0)
            body.append(QByteArray(bodyBytes, '\0'));
        OneAnswerHttpServer http(status, "image/png", body);

        XMPP::XData::Field field;
        field.setType(XMPP::XData::Field::TextSingle);
        field.setVar(QStringLiteral("code"));
        XMPP::XData::Field::MediaElement image;
        // No sender or client is involved: for a web address the network manager alone is enough.
        image.append(QStringLiteral("image/png"), http.url(QStringLiteral("/code.png")));
        field.setMediaElement(image);
        XMPP::XData form;
        form.setFields({ field });

        QNetworkAccessManager network;
        XDataWidget widget(nullptr, nullptr, XMPP::Jid(), &network);
        // Loading the form starts the download, so the spy has to be there first.
        QSignalSpy done(&network, &QNetworkAccessManager::finished);
        widget.loadForm(form);
        // Waiting matters most for the rows that expect no picture: without it they would pass
        // simply because nothing had arrived yet.
        QVERIFY(done.wait());
        QCOMPARE(showsImage(&widget, 1), shown);
    }
};

KIVORA_TEST(XDataWidgetServerTest)
#include "tst_xdatawidget_server.moc"
