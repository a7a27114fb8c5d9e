srvLoader.setMetaData({
    name: "Bubble",
    version: "1.0",
    description: "Bubble style.",
    authors: ["Kivora developers"],
    url: "https://kivora.example.org",
    features: ["reactions", "message-retract"],
    stylesList: ["Light", "Dark"]
});
