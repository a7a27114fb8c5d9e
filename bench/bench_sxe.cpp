// Shared XML editing without a server: how long a joining peer takes to rebuild a
// document of 2,000 paths from its history, and how long 5,000 local edits take to be
// flushed and applied by the peer's session. Prints the figures; asserts nothing.
#include "sxemanager.h"
#include "sxesession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <cstdio>

namespace {

const QString svg = QStringLiteral("http://www.w3.org/2000/svg");

QDomElement pathTemplate(QDomDocument &templates, int i)
{
    QDomElement path = templates.createElementNS(svg, QStringLiteral("path"));
    path.setAttribute(QStringLiteral("id"), QStringLiteral("e%1").arg(i));
    path.setAttribute(QStringLiteral("d"), QStringLiteral("M %1 0 L 10 %1").arg(i));
    path.setAttribute(QStringLiteral("stroke"), QStringLiteral("black"));
    return path;
}

void copyHistory(SxeSession *from, SxeSession *to)
{
    const QList<const SxeEdit *> history = from->beginHistory();
    to->prepareForHistory(QDomDocument());
    QDomDocument wire;
    QDomDocument document = from->document();
    QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
    for (const SxeEdit *edit : history)
        sxe.appendChild(wire.importNode(edit->xml(document), true));
    // The history travels in one message; the joiner takes each element in turn.
    for (QDomElement edit = sxe.firstChildElement(); !edit.isNull(); edit = edit.nextSiblingElement()) {
        QDomElement one = wire.createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
        one.appendChild(edit.cloneNode(true));
        to->receiveSxe(one, QString());
    }
    to->finishHistory();
    from->endHistory();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const XMPP::Jid a(QStringLiteral("a@example.org/desk"));
    const XMPP::Jid b(QStringLiteral("b@example.org/desk"));

    SxeManager holderManager(nullptr, nullptr);
    SxeManager joinerManager(nullptr, nullptr);
    SxeSession *holder = holderManager.openSession(b, QStringLiteral("s"), a, false, {});
    QDomDocument initial;
    QDomElement root = initial.createElementNS(svg, QStringLiteral("svg"));
    initial.appendChild(root);
    QDomDocument templates;
    for (int i = 0; i < 2000; ++i)
        root.appendChild(initial.importNode(pathTemplate(templates, i), true));
    holder->setIdPrefix(QStringLiteral("0"));
    holder->loadDocument(initial);

    SxeSession *joiner = joinerManager.openSession(a, QStringLiteral("s"), b, false, {});
    QElapsedTimer timer;
    timer.start();
    copyHistory(holder, joiner);
    std::printf("history of 2000 paths rebuilt by a joiner: %lld ms (target < 1000 ms)\n",
        static_cast<long long>(timer.elapsed()));

    QList<QDomElement> payloads;
    QObject::connect(holder, &SxeSession::newSxeElement, holder,
        [&payloads](const QDomElement &sxe, const XMPP::Jid &, bool) { payloads.append(sxe); });
    timer.restart();
    const QDomElement shared = holder->document().documentElement();
    for (int i = 0; i < 5000; ++i) {
        QDomNode path = shared.childNodes().at(i % 2000);
        holder->setAttribute(path, QStringLiteral("transform"), QStringLiteral("matrix(1 0 0 1 %1 0)").arg(i));
    }
    holder->flush();
    for (const QDomElement &sxe : std::as_const(payloads))
        joiner->receiveSxe(sxe, sxe.attribute(QStringLiteral("id")));
    std::printf("5000 local edits flushed and applied by the peer: %lld ms (target < 500 ms)\n",
        static_cast<long long>(timer.elapsed()));
    const bool same = holder->document().toString() == joiner->document().toString();
    std::printf("documents equal afterwards: %s\n", same ? "yes" : "no");
    return same ? 0 : 1;
}
