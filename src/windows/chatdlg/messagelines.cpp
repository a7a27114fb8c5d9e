/*
 * Maps message keys to shared line records and works out a line's place from its text block only
 * when asked, so no stored offset can go stale. A tag on the block resets the record when the
 * document deletes it, and a lookup then gives -1. New lines and rewritten ones both attach to the
 * block after their marker, which must already be in the document.
 */
#include "messagelines.h"

#include "richtextinsertion.h"
#include "texticonhandler.h"

#include <QtGui/QTextBlockUserData>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

const QString startMarkerId = QStringLiteral("message-line");

} // namespace

size_t qHash(const MessageLineKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.messageId, key.senderId);
}

struct MessageLines::Line {
    // Invalid once the document dropped the block.
    QTextBlock block;
    QDateTime firstShown;
    // The first message's key, then the latest corrections' keys, oldest first.
    QList<MessageLineKey> keys;
};

// Rides on the line's first block: the document deletes it with the block.
class MessageLines::BlockTag : public QTextBlockUserData {
public:
    explicit BlockTag(const std::shared_ptr<Line> &line)
        : line(line)
    {
    }
    ~BlockTag() override
    {
        if (const std::shared_ptr<Line> owner = line.lock())
            owner->block = QTextBlock();
    }

private:
    // Weak, so a tag that outlives its record, as after clear(), does nothing when the document
    // deletes it.
    std::weak_ptr<Line> line;
};

MessageLines::MessageLines(QTextDocument *document)
    : document(document)
{
}

MessageLines::~MessageLines() = default;

QTextCharFormat MessageLines::startMarkerFormat()
{
    return markerFormat(startMarkerId);
}

int MessageLines::markerPosition(const Line &line) const
{
    if (!line.block.isValid())
        return -1;
    const QTextBlock before = line.block.previous();
    if (!before.isValid())
        return -1;
    // The marker is the last character of the block before the line's.
    const int position = before.position() + before.length() - 2;
    if (position < 0 || document->characterAt(position) != QChar::ObjectReplacementCharacter)
        return -1;
    QTextCursor marker(document);
    // A cursor's charFormat() is that of the character before it, hence the step past the marker.
    marker.setPosition(position + 1);
    const QTextCharFormat format = marker.charFormat();
    if (format.objectType() != TextIconHandler::MarkerObject
        || format.stringProperty(TextIconHandler::MarkerId) != startMarkerId)
        return -1;
    return position;
}

int MessageLines::find(const MessageLineKey &key, QDateTime *firstShown) const
{
    const std::shared_ptr<Line> line = lines.value(key);
    const int position = line ? markerPosition(*line) : -1;
    if (position >= 0 && firstShown)
        *firstShown = line->firstShown;
    return position;
}

bool MessageLines::attach(const std::shared_ptr<Line> &line, int markerPosition)
{
    const QTextBlock markerBlock = document->findBlock(markerPosition);
    QTextBlock block = markerBlock.next();
    if (!block.isValid() || block.position() != markerPosition + 2)
        return false;
    // Deletes any tag already on the block, whose destructor resets its own line's block. That may
    // be this same line, so line->block is assigned afterwards.
    block.setUserData(new BlockTag(line));
    line->block = block;
    return true;
}

void MessageLines::addKey(const std::shared_ptr<Line> &line, const MessageLineKey &key)
{
    if (key.messageId.isEmpty() || line->keys.contains(key))
        return;
    line->keys.append(key);
    lines.insert(key, line);
    // The first message's key stays; of the corrections' only the latest few.
    if (line->keys.size() > 1 + keptCorrections) {
        // Index 0 is the first message. With eight corrections kept, a tenth key pushes out the
        // oldest correction at index 1.
        const MessageLineKey dropped = line->keys.takeAt(1);
        const auto it = lines.constFind(dropped);
        // Another line may have been stored under the dropped key since; its entry must stay.
        if (it != lines.cend() && it.value() == line)
            lines.erase(it);
    }
}

void MessageLines::addLine(int markerPosition, const MessageLineKey &key, const QDateTime &firstShown)
{
    if (key.messageId.isEmpty())
        return;
    auto line = std::make_shared<Line>();
    line->firstShown = firstShown;
    if (!attach(line, markerPosition))
        return;
    line->keys.append(key);
    lines.insert(key, line);
}

void MessageLines::correctLine(const MessageLineKey &earlier, int markerPosition, const MessageLineKey &key)
{
    const std::shared_ptr<Line> line = lines.value(earlier);
    if (!line)
        return;
    // The rewrite took the old block with it; its tag may stand on another now.
    if (line->block.isValid())
        line->block.setUserData(nullptr);
    // The old block is already reset here, so if attaching fails the keys remain but find()
    // answers -1.
    if (!attach(line, markerPosition))
        return;
    addKey(line, key);
}

void MessageLines::clear()
{
    lines.clear();
}
