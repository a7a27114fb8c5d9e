#include "incomingjingle.h"

namespace {

const QString fileTransferNS = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");

JingleDecision terminate(int condition, const QString &text)
{
    JingleDecision decision;
    decision.verdict = JingleDecision::Terminate;
    decision.condition = condition;
    decision.text = text;
    return decision;
}

// Every content asks for a file, and each such file was shared with exactly this peer;
// that a file is shared with somebody does not open it to everybody who knows its hash.
bool onlyFilesSharedWithPeer(const JingleOffer &offer, const SharedFileAccess *sharing)
{
    if (!sharing || offer.contents.isEmpty())
        return false;
    for (const JingleOffer::Content &content : offer.contents) {
        if (content.senders != JingleOffer::SendersResponder || content.requestedFile.isEmpty())
            return false;
        if (!sharing->isSharedWith(content.requestedFile, offer.peer))
            return false;
    }
    return true;
}

} // namespace

JingleDecision JingleDecision::decide(const JingleOffer &offer, const SharedFileAccess *sharing)
{
    if (offer.applicationTypes.value(0) != fileTransferNS)
        return JingleDecision();
    if (offer.applicationTypes.size() >= 2)
        return terminate(GeneralError, QStringLiteral("FileTransfer is not compatible with anything else"));
    if (onlyFilesSharedWithPeer(offer, sharing)) {
        JingleDecision decision;
        decision.verdict = AutoAccept;
        return decision;
    }
    for (const JingleOffer::Content &content : offer.contents) {
        if (content.senders != JingleOffer::SendersInitiator)
            return terminate(FailedApplication, QStringLiteral("file request failed, so expected only file offer"));
    }
    JingleDecision decision;
    decision.verdict = Offer;
    return decision;
}
