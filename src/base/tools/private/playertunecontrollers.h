#pragma once

#include "tunecontroller.h"

#include <optional>

// Asks the WinAmp player for its tune. WinAmp has no Linux counterpart, so here the player
// is never found and the tune stays null; the title cleaning is kept for its window titles.
class WinAmpTuneController : public PollingTuneController {
    Q_OBJECT

public:
    explicit WinAmpTuneController(QObject *parent = nullptr);

    Tune currentTune() const override;
    void check() override;

    // The title in a WinAmp window title, or nothing when the title is unreadable.
    static std::optional<QString> cleanTitle(const QString &windowTitle);

private:
    Tune tune_;
};

// Reads the AIMP player's published information block. AIMP has no Linux counterpart either:
// its block is never found here, but the parser stays.
class AimpTuneController : public PollingTuneController {
    Q_OBJECT

public:
    explicit AimpTuneController(QObject *parent = nullptr);

    Tune currentTune() const override;
    void check() override;

    // The size of the block that is mapped.
    static constexpr int InfoBlockSize = 2048;
    // The tune in an information block; null when it names no file or its lengths do not fit.
    static Tune parseInfoBlock(const QByteArray &block);

private:
    Tune tune_;
    bool playingSeen_ = false;
};
