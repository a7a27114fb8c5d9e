#pragma once

#include <QtCore/QProcess>

namespace KivoraTest {

// Ends a helper server the fixtures run: asked first, killed when it does not go.
inline void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace KivoraTest
