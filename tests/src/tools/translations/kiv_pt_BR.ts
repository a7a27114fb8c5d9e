<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>FileUtil</name>
    <message>
        <source>Error</source>
        <translation>Erro</translation>
    </message>
</context>
</TS>
