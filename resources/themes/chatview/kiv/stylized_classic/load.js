srvLoader.setMetaData({ name: "Stylized Classic" });
