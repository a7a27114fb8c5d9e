// Shared-editing payloads as a peer sends them: the input is split into payloads at
// "\n--\n", and each goes, as an edits payload with its own id, to a running session
// that holds a small document; the first piece is also read as a document's prolog.
// Afterwards the document must still have one root, its history must build a document
// in a second session, and removing everything must leave no node behind. The root's
// viewBox is read as the whiteboard reads it.
#include "fuzzsupport.h"

#include <sxemanager.h>
#include <sxeprolog.h>
#include <sxesession.h>
#include <wbsvgtext.h>

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_sxe: invariant at line %d broken\n", line);
        std::abort();
    }
}

void copyHistory(SxeSession *from, SxeSession *to)
{
    const QList<const SxeEdit *> history = from->beginHistory();
    to->prepareForHistory(QDomDocument());
    QDomDocument wire;
    QDomDocument document = from->document();
    for (const SxeEdit *edit : history) {
        QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), "sxe");
        sxe.appendChild(wire.importNode(edit->xml(document), true));
        to->receiveSxe(sxe, QString());
    }
    to->finishHistory();
    from->endHistory();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KivoraFuzz::initialise();
    const QList<QByteArray> pieces = KivoraFuzz::split(KivoraFuzz::bytes(data, size), "\n--\n");
    if (pieces.size() > 64)
        return 0;

    QDomDocument prolog;
    if (!pieces.isEmpty() && SxeProlog::parse(QString::fromUtf8(pieces.first()), &prolog))
        check(prolog.documentElement().isNull());

    SxeManager manager(nullptr, nullptr);
    const XMPP::Jid peer("b@example.org/desk");
    SxeSession *session = manager.openSession(peer, "s", XMPP::Jid("a@example.org/desk"), false, {});
    QDomDocument initial;
    initial.setContent(
        QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><g id='a'><path d='M 0 0'/></g></svg>"), true);
    session->setIdPrefix("0");
    session->loadDocument(initial);
    session->beginHistory();
    session->endHistory();

    int n = 0;
    for (const QByteArray &piece : pieces) {
        QDomDocument payload;
        if (!payload.setContent(piece, true))
            continue;
        session->receiveSxe(payload.documentElement(), QString("x.%1").arg(++n));
        session->flush();
    }
    const QDomDocument document = session->document();
    int roots = 0;
    for (QDomNode child = document.firstChild(); !child.isNull(); child = child.nextSibling())
        roots += child.isElement() ? 1 : 0;
    check(roots <= 1);
    const QRect box = parseViewBox(document.documentElement().attribute("viewBox"));
    check(qAbs(qint64(box.x()) + box.width()) < (qint64(1) << 31)
        && qAbs(qint64(box.y()) + box.height()) < (qint64(1) << 31));

    SxeSession *copy = manager.openSession(peer, "t", XMPP::Jid("a@example.org/desk"), false, {});
    copyHistory(session, copy);
    // A joiner rebuilds the document from its history; what it cannot place it drops
    // (a peer that removed an element but not its descendants, then moved one of them
    // out, leaves the others holding a node the joiner never gets).
    check(copy->document().documentElement().isNull() == session->document().documentElement().isNull());

    if (!document.documentElement().isNull())
        session->removeNode(document.documentElement());
    check(session->document().documentElement().isNull());
    delete copy;
    delete session;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
