#pragma once

#include <QtCore/QString>

// Finds emoji sequences in text: pictographs with their modifiers, variation selectors
// and joiners, keycaps and flag pairs.
namespace EmojiScan {

struct Match {
    int start = -1;
    int length = 0;
};

// The next emoji sequence at or after position; length 0 when there is none.
Match findEmoji(const QString &text, int position);
// Whether the text starts with an emoji, a skin-tone modifier or a hair component.
bool isEmoji(const QString &text);

} // namespace EmojiScan
