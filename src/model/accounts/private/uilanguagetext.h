#pragma once

namespace XMPP {
class Message;
}

// A message that carries its body or subject in several languages shows the one that best
// matches the user-interface languages: it becomes the message's own body or subject (the
// one without a language), and the text it replaces stays under its language.
void chooseUiLanguageTexts(XMPP::Message &message);
