#pragma once

#include "httpauthrequest.h"
#include "stanza.h"

#include <QtCore/QMetaType>

// An HTTP authentication request together with the stanza that carried it, so that the
// answer goes back to the sender with its id and thread.
class KivHttpAuthRequest : public XMPP::HTTPAuthRequest {
public:
    KivHttpAuthRequest() = default;
    KivHttpAuthRequest(const XMPP::HTTPAuthRequest &request, const XMPP::Stanza &stanza)
        : XMPP::HTTPAuthRequest(request)
        , stanza_(stanza)
    {
    }

    const XMPP::Stanza &stanza() const { return stanza_; }

private:
    XMPP::Stanza stanza_;
};

Q_DECLARE_METATYPE(KivHttpAuthRequest)
