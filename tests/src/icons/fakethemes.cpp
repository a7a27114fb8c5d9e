/*
 * Builds made-up themes from specs and lets a test decide how and when each load is answered.
 * addTheme() registers a spec, theme() turns it into fresh data on each call, and load() follows
 * the spec's answer. Completions that are held back wait in the data until answerHeld() finds them
 * through the list of themes made on the provider's own thread.
 */
#include "fakethemes.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <utility>

namespace KivoraTest {

FakeThemePrivate::FakeThemePrivate(KivThemeProvider *provider, const QString &id, const FakeThemeSpec &spec)
    : ThemePrivate(provider)
    , spec(spec)
{
    this->id = id;
    // A null name is not copied, so the value left by the base constructor stays.
    if (!spec.name.isNull())
        name = spec.name;
    version = spec.version;
    description = spec.description;
    creation = spec.creation;
    homeUrl = spec.homeUrl;
    authors = spec.authors;
    styles = spec.styles;
    style = spec.style;
}

bool FakeThemePrivate::load(const QString &style, std::function<void(bool)> loadCallback)
{
    Q_UNUSED(style)
    const bool success = spec.loads;
    switch (spec.answer) {
    case FakeAnswer::NotStarted:
        return false;
    case FakeAnswer::AtOnce:
        loadCallback(success);
        return true;
    case FakeAnswer::Later:
        // Capturing a Theme for this object keeps the data alive until the timer fires, even if
        // the caller has dropped its own.
        QTimer::singleShot(0, [loadCallback, success, keep = Theme(this)]() { loadCallback(success); });
        return true;
    case FakeAnswer::Held:
        held = loadCallback;
        return true;
    }
    return false;
}

bool FakeThemePrivate::load(const QString &style)
{
    Q_UNUSED(style)
    if (spec.duringThreadedLoad)
        spec.duringThreadedLoad();
    return spec.loads;
}

FakeThemeProvider::FakeThemeProvider(const QByteArray &type, QObject *controller)
    : KivThemeProvider(controller)
    , typeName(type)
{
}

Theme FakeThemeProvider::theme(const QString &id)
{
    if (!specs.contains(id))
        return Theme();
    auto *data = new FakeThemePrivate(this, id, specs.value(id));
    const Theme theme(data);
    // Pool threads (threaded loading) only read; the list is the GUI thread's.
    if (QThread::currentThread() == thread())
        made.append(QExplicitlySharedDataPointer<FakeThemePrivate>(data));
    return theme;
}

KivThemeProvider::LoadRestult FakeThemeProvider::loadCurrent()
{
    ++loadCount;
    return loadResult;
}

void FakeThemeProvider::unloadCurrent()
{
    ++unloadCount;
    currentTheme = Theme();
}

void FakeThemeProvider::setCurrentTheme(const QString &id, const QString &style)
{
    chosenId = id;
    chosenStyle = style;
}

void FakeThemeProvider::addTheme(const QString &id, const FakeThemeSpec &spec)
{
    ids.append(id);
    specs.insert(id, spec);
}

void FakeThemeProvider::answerHeld(bool success)
{
    // A completion may call theme(), which appends to made; looping over a copy keeps the
    // iteration valid.
    const auto themes = made;
    for (const auto &data : themes) {
        // Emptied before the call, so a completion that starts another held load does not lose it.
        if (auto callback = std::exchange(data->held, nullptr))
            callback(success);
    }
}

} // namespace KivoraTest
