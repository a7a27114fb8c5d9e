#include "messagewindowsettings.h"

namespace {

const QString grabUrlsKey = QStringLiteral("options.ui.message.auto-grab-urls-from-clipboard");
const QString subjectsKey = QStringLiteral("options.ui.message.show-subjects");
const QString messageFontKey = QStringLiteral("options.ui.look.font.message");
const QString characterCountKey = QStringLiteral("options.ui.message.show-character-count");
const QString messageEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");
const QString renderHtmlKey = QStringLiteral("options.html.chat.render");
const QString jidCompletionKey = QStringLiteral("options.ui.message.use-jid-auto-completion");
const QString multicastKey = QStringLiteral("options.enable-multicast");

} // namespace

MessageWindowSettings::MessageWindowSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { grabUrlsKey, subjectsKey, messageFontKey, characterCountKey, messageEmoticonsKey, renderHtmlKey,
            jidCompletionKey, multicastKey },
        parent)
{
}

bool MessageWindowSettings::grabsUrlsFromClipboard() const
{
    return value(grabUrlsKey, false).toBool();
}

bool MessageWindowSettings::showsSubjects() const
{
    return value(subjectsKey, true).toBool();
}

QString MessageWindowSettings::font() const
{
    return value(messageFontKey, QStringLiteral("Sans Serif,11,-1,5,50,0,0,0,0,0")).toString();
}

bool MessageWindowSettings::showsCharacterCount() const
{
    return value(characterCountKey, false).toBool();
}

bool MessageWindowSettings::offersEmoticons() const
{
    return value(messageEmoticonsKey, true).toBool();
}

bool MessageWindowSettings::rendersHtml() const
{
    return value(renderHtmlKey, true).toBool();
}

bool MessageWindowSettings::completesJids() const
{
    return value(jidCompletionKey, true).toBool();
}

bool MessageWindowSettings::usesMulticast() const
{
    return value(multicastKey, false).toBool();
}
