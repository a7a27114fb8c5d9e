#include "uilanguagetext.h"

#include "languagemanager.h"
#include "message.h"

#include <QtCore/QHash>
#include <QtCore/QMap>

#include <functional>

namespace {

// The texts by language tag; the one without xml:lang is in the message's language.
QHash<QString, QString> textsByTag(const QMap<QString, QString> &texts, const QString &messageLang)
{
    QHash<QString, QString> byTag;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        byTag.insert(it.key().isEmpty() ? messageLang : it.key(), it.value());
    return byTag;
}

// Makes the best text for the user the one without a language, keeping the text it
// replaces under the message's language.
void choose(const QMap<QString, QString> &texts, const QString &messageLang,
    const std::function<void(const QString &, const QString &)> &setText)
{
    if (texts.size() < 2)
        return;
    const QString best = LanguageManager::bestUiMatch(textsByTag(texts, messageLang));
    const QString own = texts.value(QString());
    if (best.isEmpty() || best == own)
        return;
    if (!messageLang.isEmpty() && !texts.contains(messageLang) && texts.contains(QString()))
        setText(own, messageLang);
    setText(best, QString());
}

} // namespace

void chooseUiLanguageTexts(XMPP::Message &message)
{
    const QString lang = message.lang();
    choose(message.bodyMap(), lang, [&](const QString &text, const QString &tag) { message.setBody(text, tag); });
    choose(message.subjectMap(), lang, [&](const QString &text, const QString &tag) { message.setSubject(text, tag); });
}
