// Message markup from outside on its way into a chat page: whatever comes in, what comes
// out holds no script, no event handler and no script link, and screening it again
// changes nothing.
#include "fuzzsupport.h"

#include <xhtmlsanitizer.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_xhtmlsanitizer: invariant at line %d broken\n", line);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression script(QStringLiteral("<\\s*script"), QRegularExpression::CaseInsensitiveOption);
    // An event handler in an attribute name's place: quoted values may hold any text.
    static const QRegularExpression handler(
        QStringLiteral("<[A-Za-z][^\\s>/]*(?:\\s+[^\\s=>\"']+(?:\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s>\"']+))?)*"
                       "\\s+on[a-z]+\\s*="),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scriptLink(
        QStringLiteral("(href|src)\\s*=\\s*\"\\s*javascript:"), QRegularExpression::CaseInsensitiveOption);

    const QString input = QString::fromUtf8(KivoraFuzz::bytes(data, size));
    const QString once = XhtmlSanitizer::sanitize(input);
    check(!once.contains(script));
    check(!once.contains(handler));
    check(!once.contains(scriptLink));
    check(XhtmlSanitizer::sanitize(once) == once);
    return 0;
}
