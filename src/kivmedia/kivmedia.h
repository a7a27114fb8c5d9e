#pragma once

#include <QtCore/QObject>

namespace KivMedia {

// What the program asks of the media engine a plug-in installs. The provider's object
// lists this interface (Q_INTERFACES), so that the program finds it by casting.
class MediaProvider {
public:
    virtual ~MediaProvider() = default;

    // Called once when the provider is installed; false when it cannot work here.
    virtual bool init() = 0;
    // Looks the audio and video devices up again.
    virtual void lookUpDevices() = 0;
};

// Makes the object the program's media provider and initialises it; the program forgets it
// as soon as the object is destroyed. An object that is no provider, or whose
// initialisation fails, leaves the program without one.
void setProvider(QObject *providerObject);
// Null while no provider is installed.
MediaProvider *provider();

} // namespace KivMedia

Q_DECLARE_INTERFACE(KivMedia::MediaProvider, "org.kivteam.KivMedia.MediaProvider/0.1")
