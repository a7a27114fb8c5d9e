srvLoader.setMetaData({
    name: "Classic",
    version: "1.0",
    description: "Classic chat view as it was before themes support.",
    authors: ["Kivora developers"],
    url: "https://kivora.example.org"
});
