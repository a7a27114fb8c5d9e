#pragma once

#include "optionsettings.h"

// How the message window (a message read or written, a request answered) looks.
class MessageWindowSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit MessageWindowSettings(OptionsTree *options, QObject *parent = nullptr);

    // A new message takes an address the clipboard holds.
    bool grabsUrlsFromClipboard() const;
    bool showsSubjects() const;
    // The font of the editor, as QFont::toString() writes it.
    QString font() const;
    bool showsCharacterCount() const;
    bool offersEmoticons() const;
    // A message's XHTML body is shown instead of its plain text.
    bool rendersHtml() const;
    // The recipient field completes JIDs as they are typed.
    bool completesJids() const;
    // A message to several recipients goes once through the server's multicast service.
    bool usesMulticast() const;
};
