srvLoader.setMetaData({
    name: "Velvetin Classic",
    version: "1.2",
    description: "Classic dark theme with nice background.",
    authors: ["Kivora developers"],
    url: "https://kivora.example.org"
});
