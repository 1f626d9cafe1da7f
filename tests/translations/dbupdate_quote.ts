<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<!-- Captions holding a single quote, a double quote and a marker, for the tests. -->
<context>
    <name>UpdateProfile</name>
    <message>
        <source>梯度1</source>
        <translation>Grad'1 %2</translation>
    </message>
    <message>
        <source>样本类型</source>
        <translation>Patient's "type"</translation>
    </message>
</context>
</TS>
