#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCharFormat>

#include <memory>

class QTextDocument;

// Which message a line of the chat view shows: the message's id and who sent it, so that
// a line is only ever found again for its own sender.
struct MessageLineKey {
    QString messageId;
    QString senderId;

    friend bool operator==(const MessageLineKey &a, const MessageLineKey &b)
    {
        return a.messageId == b.messageId && a.senderId == b.senderId;
    }
    friend bool operator!=(const MessageLineKey &a, const MessageLineKey &b) { return !(a == b); }
};

size_t qHash(const MessageLineKey &key, size_t seed = 0) noexcept;

// The message lines of the chat view's document by the keys a correction may name: the
// line's first message and its latest corrections. A line starts with a marker character
// at the end of a block; the line is kept as the block after it, which the document
// moves along with every edit and tells about when it goes, so finding a line costs the
// same however long the chat or however often the line was corrected.
class MessageLines {
public:
    explicit MessageLines(QTextDocument *document);
    ~MessageLines();
    MessageLines(const MessageLines &) = delete;
    MessageLines &operator=(const MessageLines &) = delete;

    // The format of the character that starts a message line: one for all lines, so a
    // correction adds nothing to the document's formats.
    static QTextCharFormat startMarkerFormat();

    // Where the start marker of the line keyed so stands, with the time the line was first
    // shown; -1 when no line has the key.
    int find(const MessageLineKey &key, QDateTime *firstShown = nullptr) const;
    // The line whose start marker was just put at markerPosition shows the message key,
    // first shown at the time.
    void addLine(int markerPosition, const MessageLineKey &key, const QDateTime &firstShown);
    // The line found under earlier was rewritten with its start marker at markerPosition
    // and now shows the correction key as well.
    void correctLine(const MessageLineKey &earlier, int markerPosition, const MessageLineKey &key);
    void clear();

    // How many corrections of a line, beside its first message, a later correction may name.
    static constexpr int keptCorrections = 8;

private:
    struct Line;
    class BlockTag;

    // The block that follows the start marker at markerPosition, tagged for the line.
    bool attach(const std::shared_ptr<Line> &line, int markerPosition);
    void addKey(const std::shared_ptr<Line> &line, const MessageLineKey &key);
    int markerPosition(const Line &line) const;

    QTextDocument *document;
    QHash<MessageLineKey, std::shared_ptr<Line>> lines;
};
