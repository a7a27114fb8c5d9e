/*
 * Runs a small command line on top of a site that shows the prompt. At most one state is current:
 * open() sets it, and processCommand() offers the typed words to the providers in registration
 * order until one accepts and names the next state, or null to close. Parsing and serialising use
 * the same quoting rules, so preset words survive the trip through the edit line. Completion uses
 * the parser to find the word under the cursor.
 */
#include "mcmdmanager.h"

#include <algorithm>

MCmdManager::MCmdManager(MCmdUiSiteIface *site)
    : site(site)
{
}

MCmdManager::~MCmdManager()
{
    // The providers hear of the end before the last state is disposed of.
    for (MCmdProviderIface *provider : std::as_const(providers))
        provider->managerDestroyed(this);
    if (state)
        state->dispose();
}

void MCmdManager::registerProvider(MCmdProviderIface *provider)
{
    // Registering twice has no effect, so a provider is not asked twice about one command.
    if (!providers.contains(provider))
        providers.append(provider);
}

bool MCmdManager::isActive() const
{
    return state != nullptr;
}

MCmdManager::Parse MCmdManager::parseCommand(const QString &command, int position)
{
    Parse parse;
    const int length = int(command.size());
    // A position outside the text means its end.
    if (position < 0 || position > length)
        position = length;
    bool escape = false;
    QChar quote;
    // Tells an empty word from no word: "" in quotes yields an empty word, while repeated spaces
    // yield nothing.
    bool nothingRead = true;
    int wordStart = 0;
    QString word;
    // Runs one step past the last character so that a cursor at the very end is recorded too.
    for (int i = 0; i <= length; ++i) {
        if (i == position) {
            // For the input set "my na with the cursor at the end, index 10, this gives word index
            // 1, partial text my na, start 4 at the quote, and the quote still open.
            parse.wordIndex = int(parse.words.size());
            parse.partial = word;
            parse.start = wordStart;
            parse.end = position;
            parse.quote = quote;
        }
        if (i == length)
            break;
        const QChar c = command.at(i);
        // Tested before quotes and spaces, so a backslash makes the next character literal inside
        // quotes as well.
        if (escape) {
            word += c;
            escape = false;
            nothingRead = false;
        } else if (c == QLatin1Char('\\')) {
            escape = true;
            nothingRead = false;
        } else if (!quote.isNull()) {
            // Closing a quote does not end the word: a"b c"d is the single word ab cd.
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char(' ')) {
            if (!nothingRead)
                parse.words.append(word);
            word.clear();
            nothingRead = true;
            wordStart = i + 1;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            nothingRead = false;
        } else {
            word += c;
            nothingRead = false;
        }
    }
    if (!nothingRead)
        parse.words.append(word);
    return parse;
}

QString MCmdManager::serializeCommand(const QStringList &words)
{
    QStringList escaped;
    escaped.reserve(words.size());
    for (const QString &word : words) {
        // An empty word needs quotes, or parseCommand() would see only spaces and drop it.
        if (word.isEmpty()) {
            escaped.append(QStringLiteral("\"\""));
            continue;
        }
        QString out;
        for (const QChar c : word) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\') || c == QLatin1Char(' '))
                out += QLatin1Char('\\');
            out += c;
        }
        escaped.append(out);
    }
    return escaped.join(QLatin1Char(' '));
}

QString MCmdManager::presetText(MCmdStateIface *forState, const QStringList &preset) const
{
    // A raw state takes its line unparsed, so one preset word goes in without escaping, and any
    // other number gives an empty line.
    if (forState->flags() & MCmdStateIface::RawFlag)
        return preset.size() == 1 ? preset.first() : QString();
    return serializeCommand(preset);
}

void MCmdManager::setState(MCmdStateIface *next)
{
    // The manager is the one place that sees a state stop being current, so it releases it.
    if (state && state != next)
        state->dispose();
    state = next;
}

bool MCmdManager::open(MCmdStateIface *newState, const QStringList &preset)
{
    setState(newState);
    site->open(newState->prompt(), presetText(newState, preset));
    return true;
}

bool MCmdManager::processCommand(const QString &command)
{
    if (!state)
        return false;
    // In a raw state the whole line counts as one word, with its spaces and quotes intact.
    const QStringList words
        = (state->flags() & MCmdStateIface::RawFlag) ? QStringList { command } : parseCommand(command).words;
    MCmdStateIface *next = nullptr;
    QStringList preset;
    for (MCmdProviderIface *provider : std::as_const(providers)) {
        // The first provider to accept ends the search; later ones are not asked.
        if (provider->handleCommand(state, words, next, preset)) {
            setState(next);
            if (state)
                site->open(state->prompt(), presetText(state, preset));
            else
                site->close();
            return true;
        }
    }
    // The state gets its last say before setState() disposes of it.
    const bool handled = state->unhandled(words);
    setState(nullptr);
    site->close();
    return handled;
}

QStringList MCmdManager::complete(const QString &command, int position, int &start, int &end)
{
    // Without a state, start and end are left unchanged.
    if (!state)
        return QStringList();
    const bool raw = state->flags() & MCmdStateIface::RawFlag;
    Parse parse;
    if (raw) {
        parse.words = QStringList { command };
        parse.partial = command.left(position);
        // Raw text has no words to count, and -1 tells the providers so.
        parse.wordIndex = -1;
        start = 0;
        end = position;
    } else {
        parse = parseCommand(command, position);
        start = parse.start;
        end = parse.end;
    }
    QStringList all;
    for (MCmdProviderIface *provider : std::as_const(providers))
        all += provider->suggestCommands(state, parse.partial, parse.words, parse.wordIndex);
    std::sort(all.begin(), all.end());
    if (raw)
        return all;

    QStringList prepared;
    prepared.reserve(all.size());
    for (QString candidate : std::as_const(all)) {
        QString tail;
        // A null character at the end of a suggestion marks a finished word: it is removed and a
        // space is added after escaping, so that space stays a separator.
        if (candidate.size() > 1 && candidate.back() == QChar(0)) {
            candidate.chop(1);
            tail = QStringLiteral(" ");
        }
        // Backslashes are doubled first; doing it later would double the ones added for quotes and
        // spaces too.
        candidate.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        if (!parse.quote.isNull()) {
            candidate.replace(parse.quote, QLatin1String("\\") + parse.quote);
            // The replaced range includes the opening quote, so it is put back.
            prepared.append(parse.quote + candidate + tail);
        } else {
            QString out;
            for (const QChar c : std::as_const(candidate)) {
                if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\''))
                    out += QLatin1Char('\\');
                out += c;
            }
            prepared.append(out + tail);
        }
    }
    return prepared;
}
