#pragma once

#include "mucitem.h"

#include <QtCore/QString>

// Room roles and affiliations as the user reads them; the room manager itself comes with
// group chat.
class MUCManager {
public:
    static QString roleText(XMPP::MUCItem::Role role, bool withArticle);
    static QString affiliationText(XMPP::MUCItem::Affiliation affiliation, bool withArticle);
};
