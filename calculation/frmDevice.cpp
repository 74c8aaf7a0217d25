/*
 * Edits how a Modbus device is reached and read, over TCP or a serial line, and tries the entries
 * out before they are stored. The constructor builds the rows, fills them from the given setting
 * and only then connects their change signals. From there a change leads to fieldsChanged, which
 * picks the visible rows and rewrites the address. fieldsSetting turns the fields back into a
 * DeviceSetting for the address box, the connection test and accept, so all three judge the
 * entries alike. The test works on what the fields hold, stored or not, and its outcome comes back
 * by signal from tester_.
 */
#include "calculation/frmDevice.h"

#include "base/forms/Controls.h"
#include "devices/RegisterFormat.h"
#include "devices/StoredDevice.h"
#include "ui/modFunction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Each entry carries the shown text and, as item data, the text that goes into the device's keys.
// The wording on screen can therefore change without touching what is stored.
QComboBox* choiceBox(const char* name, const QList<std::pair<QString, QString>>& shownAndKept) {
    auto* box = Named(new QComboBox, name);
    for (const auto& [shown, kept] : shownAndKept)
        box->addItem(shown, kept);
    return box;
}

QSpinBox* numberBox(const char* name, int low, int high, const QString& suffix = QString()) {
    auto* box = Named(new QSpinBox, name);
    box->setRange(low, high);
    box->setSuffix(suffix);
    return box;
}

// findData gives -1 for a value the box does not offer, and the selection then stays where it was.
void choose(QComboBox* box, const QString& kept) {
    if (const int index = box->findData(kept); index >= 0)
        box->setCurrentIndex(index);
}

QString kept(const QComboBox* box) {
    return box->currentData().toString();
}

// The shortest digits that read back as the same double, so 0.1 shows as "0.1" and filling a field
// and reading it again loses nothing. QString::number ignores the system's locale.
QString numberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString registersText(const QVector<quint16>& registers) {
    QStringList words;
    // The decimal value goes in last, after the upper-casing: 16800 gives "0x41a0 (%2)", then
    // "0X41A0 (%2)", then "0x41A0 (%2)" and at last "0x41A0 (16800)". No hex digit is an X, so the
    // replace touches the prefix alone.
    for (const quint16 word : registers)
        words << QStringLiteral("0x%1 (%2)").arg(word, 4, 16, QLatin1Char('0')).toUpper().replace("0X", "0x").arg(word);
    return words.join(QStringLiteral("  "));
}

}  // namespace

// Without a setting the fields start from a default DeviceSetting, and Setting() returns that same
// start value until accept has stored another.
frmDevice::frmDevice(const QString& sensor, const QString& key, const std::optional<DeviceSetting>& setting,
                     QWidget* parent)
    : QDialog(parent), key_(key), stored_(setting.value_or(DeviceSetting{})) {
    setObjectName(QStringLiteral("frmDevice"));
    setWindowTitle(QStringLiteral("测量设备 - %1").arg(sensor));

    auto* form = new QFormLayout;
    // The order counts: showSetting, fieldsSetting and fieldsChanged go by the index, 0 for TCP
    // and 1 for RTU.
    comProtocol_ = choiceBox("comProtocol", {{QStringLiteral("Modbus TCP(网络)"), QStringLiteral("tcp")},
                                             {QStringLiteral("Modbus RTU(串口)"), QStringLiteral("rtu")}});
    form->addRow(QStringLiteral("通信方式"), comProtocol_);
    form_ = form;
    buildNetworkRows(form);
    buildSerialRows(form);
    buildRegisterFields(form);
    buildAddressRow(form);
    buildTestRow(form);

    auto* buttons = new QDialogButtonBox;
    Named(buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), "cmdOK");
    Named(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), "cmdCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &frmDevice::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &frmDevice::reject);

    auto* layout = new QVBoxLayout(this);
    // Adding the form to the dialog's own layout makes the fields children of the dialog.
    // followFields searches those children, so it has to run after this.
    layout->addLayout(form);
    layout->addWidget(buttons);

    setMinimumWidth(560);
    // The fields are filled before their signals are connected, which spares a check of
    // half-filled fields at every step. Since nothing has reacted by then, fieldsChanged is called
    // once by hand to set the rows and the address.
    showSetting(stored_);
    followFields();
    fieldsChanged();

    connect(cmdTest_, &QPushButton::clicked, this, &frmDevice::testConnection);
    connect(&tester_, &VoltageReader::TestFinished, this, &frmDevice::testFinished);
    connect(&tester_, &VoltageReader::Failed, this, &frmDevice::testFailed);
}

void frmDevice::buildAddressRow(QFormLayout* form) {
    // A box rather than a label: the address has no spaces to wrap at, and
    // the technician copies it for the command line.
    txtUri_ = Named(new QPlainTextEdit, "txtUri");
    txtUri_->setReadOnly(true);
    txtUri_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Three lines of text, with 12 pixels over for the frame and margins.
    txtUri_->setFixedHeight(txtUri_->fontMetrics().lineSpacing() * 3 + 12);
    txtUri_->setToolTip(QStringLiteral("同一设置的设备地址,可用于 veradun-dbtool measure --device"));
    form->addRow(QStringLiteral("设备地址"), txtUri_);
}

void frmDevice::buildTestRow(QFormLayout* form) {
    cmdTest_ = Named(new QPushButton(QStringLiteral("测试连接")), "cmdTest");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field could
    // then start a test.
    cmdTest_->setAutoDefault(false);
    lblTestResult_ = Named(new QLabel, "lblTestResult");
    lblTestResult_->setWordWrap(true);
    // Room for a cause over two lines and Qt's own words on a third, kept
    // from the start: a dialog already shown does not grow for a label.
    lblTestResult_->setMinimumHeight(lblTestResult_->fontMetrics().lineSpacing() * 3);
    lblTestResult_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTestResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(cmdTest_, lblTestResult_);
}

void frmDevice::followFields() {
    // Finds the boxes by type, so a combo box added to the form later is followed without a change
    // here. An editable box reports typing through editTextChanged, as its index need not change.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        connect(box, &QComboBox::currentIndexChanged, this, &frmDevice::fieldsChanged);
        connect(box, &QComboBox::editTextChanged, this, &frmDevice::fieldsChanged);
    }
    // Named one by one, because a search for QLineEdit would also return the editors inside the
    // spin boxes and the editable port box.
    for (QLineEdit* edit : {txtHost_, txtRegister_, txtScale_, txtOffset_})
        connect(edit, &QLineEdit::textChanged, this, &frmDevice::fieldsChanged);
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, &frmDevice::fieldsChanged);
}

void frmDevice::buildNetworkRows(QFormLayout* form) {
    txtHost_ = Named(new QLineEdit, "txtHost");
    txtHost_->setPlaceholderText(QStringLiteral("IP 地址或主机名,例如 192.168.1.20"));
    form->addRow(QStringLiteral("主机"), txtHost_);
    spnPort_ = numberBox("spnPort", 1, 65535);
    form->addRow(QStringLiteral("端口"), spnPort_);
    // Host and port are not in keyFields_: they make up the target, which fieldsSetting hands over
    // apart from the keys.
    networkRows_ = {txtHost_, spnPort_};
}

void frmDevice::buildSerialRows(QFormLayout* form) {
    // The ports the system has; another name may be typed (a port that is
    // plugged in later, a pseudo-terminal).
    comSerialPort_ = Named(new QComboBox, "comSerialPort");
    comSerialPort_->setEditable(true);
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        // These items have no data of their own. The port is read by currentText, not by kept(),
        // which would give an empty text here and for a typed name.
        comSerialPort_->addItem(port.systemLocation());
        // Trimming removes the blank left over when the system knows just one of the two.
        const QString about = QStringList{port.description(), port.manufacturer()}.join(QLatin1Char(' ')).trimmed();
        comSerialPort_->setItemData(comSerialPort_->count() - 1, about, Qt::ToolTipRole);
    }
    comSerialPort_->lineEdit()->setPlaceholderText(QStringLiteral("例如 /dev/ttyUSB0"));
    form->addRow(QStringLiteral("串口"), comSerialPort_);
    comBaud_ = choiceBox("comBaud", {});
    // The data is text, not a number, because choose() looks it up as a QString and kept() returns
    // one.
    for (const int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        comBaud_->addItem(QString::number(baud), QString::number(baud));
    form->addRow(QStringLiteral("波特率"), comBaud_);
    comParity_ = choiceBox("comParity", {{QStringLiteral("无校验 (N)"), QStringLiteral("N")},
                                         {QStringLiteral("偶校验 (E)"), QStringLiteral("E")},
                                         {QStringLiteral("奇校验 (O)"), QStringLiteral("O")}});
    form->addRow(QStringLiteral("校验"), comParity_);
    comDataBits_ = choiceBox("comDataBits", {{QStringLiteral("8"), QStringLiteral("8")}, {QStringLiteral("7"), "7"}});
    form->addRow(QStringLiteral("数据位"), comDataBits_);
    comStopBits_ = choiceBox("comStopBits", {{QStringLiteral("1"), QStringLiteral("1")}, {QStringLiteral("2"), "2"}});
    form->addRow(QStringLiteral("停止位"), comStopBits_);
    serialRows_ = {comSerialPort_, comBaud_, comParity_, comDataBits_, comStopBits_};
    // The serial port is left out, being the target. The other four also stand in serialRows_, by
    // which fieldsSetting skips them for TCP.
    keyFields_ << std::pair{QStringLiteral("baud"), comBaud_} << std::pair{QStringLiteral("parity"), comParity_}
               << std::pair{QStringLiteral("data"), comDataBits_} << std::pair{QStringLiteral("stop"), comStopBits_};
}

void frmDevice::buildRegisterFields(QFormLayout* form) {
    // 1 to 247 are the addresses Modbus gives to single stations; 0 is its broadcast, which no
    // station answers.
    spnUnit_ = numberBox("spnUnit", 1, 247);
    form->addRow(QStringLiteral("站号"), spnUnit_);
    comFunction_ = choiceBox("comFunction", {{QStringLiteral("03 读保持寄存器"), QStringLiteral("3")},
                                             {QStringLiteral("04 读输入寄存器"), QStringLiteral("4")}});
    form->addRow(QStringLiteral("功能码"), comFunction_);
    // A plain text field, since the address may be written in several notations;
    // DeviceSetting::FromKeys gets the text as typed, apart from blanks around it.
    txtRegister_ = Named(new QLineEdit, "txtRegister");
    txtRegister_->setToolTip(
        QStringLiteral("从 0 起的地址,或 0x 开头的十六进制;"
                       "也可照手册写 30001(输入寄存器)或 40001(保持寄存器)"));
    form->addRow(QStringLiteral("寄存器地址"), txtRegister_);
    comFormat_ = choiceBox("comFormat", {{QStringLiteral("16 位无符号整数 (uint16)"), QStringLiteral("uint16")},
                                         {QStringLiteral("16 位有符号整数 (int16)"), QStringLiteral("int16")},
                                         {QStringLiteral("32 位无符号整数 (uint32)"), QStringLiteral("uint32")},
                                         {QStringLiteral("32 位有符号整数 (int32)"), QStringLiteral("int32")},
                                         {QStringLiteral("32 位浮点数 (float32)"), QStringLiteral("float32")}});
    form->addRow(QStringLiteral("数据格式"), comFormat_);
    comOrder_ = choiceBox("comOrder", {});
    for (const char* order : {"ABCD", "CDAB", "BADC", "DCBA"})
        comOrder_->addItem(QLatin1String(order), QLatin1String(order));
    comOrder_->setToolTip(QStringLiteral("32 位数据在两个寄存器中的字节顺序,A 为最高字节"));
    form->addRow(QStringLiteral("字节顺序"), comOrder_);
    txtScale_ = Named(new QLineEdit, "txtScale");
    form->addRow(QStringLiteral("比例"), txtScale_);
    txtOffset_ = Named(new QLineEdit, "txtOffset");
    txtOffset_->setToolTip(QStringLiteral("电压(mV)= 原始值 × 比例 + 偏移"));
    form->addRow(QStringLiteral("偏移 (mV)"), txtOffset_);
    spnInterval_ = numberBox("spnInterval", 0, 600000, QStringLiteral(" 毫秒"));
    form->addRow(QStringLiteral("读数间隔"), spnInterval_);
    spnTimeout_ = numberBox("spnTimeout", 10, 60000, QStringLiteral(" 毫秒"));
    form->addRow(QStringLiteral("超时"), spnTimeout_);
    spnRetries_ = numberBox("spnRetries", 0, 10, QStringLiteral(" 次"));
    form->addRow(QStringLiteral("超时后重试"), spnRetries_);
    // These keys apply to both protocols. A new field must be listed here or fieldsSetting passes
    // it by, and it must be a combo box, a spin box or a line edit, the three kinds read there.
    keyFields_ << std::pair{QStringLiteral("unit"), spnUnit_} << std::pair{QStringLiteral("function"), comFunction_}
               << std::pair{QStringLiteral("register"), txtRegister_} << std::pair{QStringLiteral("format"), comFormat_}
               << std::pair{QStringLiteral("order"), comOrder_} << std::pair{QStringLiteral("scale"), txtScale_}
               << std::pair{QStringLiteral("offset"), txtOffset_} << std::pair{QStringLiteral("interval"), spnInterval_}
               << std::pair{QStringLiteral("timeout"), spnTimeout_}
               << std::pair{QStringLiteral("retries"), spnRetries_};
}

// The counterpart of fieldsSetting: a member added to the one needs its line in the other, or it
// is lost between opening the dialog and 确定.
void frmDevice::showSetting(const DeviceSetting& setting) {
    comProtocol_->setCurrentIndex(setting.protocol == DeviceProtocol::ModbusTcp ? 0 : 1);
    txtHost_->setText(setting.host);
    spnPort_->setValue(setting.port);
    comSerialPort_->setEditText(setting.serialPort);
    choose(comBaud_, QString::number(setting.baud));
    // The parity is a single character in the setting, while the box keeps it as a text of one
    // letter.
    choose(comParity_, QString(QChar::fromLatin1(setting.parity)));
    choose(comDataBits_, QString::number(setting.dataBits));
    choose(comStopBits_, QString::number(setting.stopBits));
    spnUnit_->setValue(setting.unit);
    choose(comFunction_, QString::number(setting.function));
    txtRegister_->setText(setting.RegisterText());
    choose(comFormat_, FormatName(setting.format));
    choose(comOrder_, OrderName(setting.order));
    txtScale_->setText(numberText(setting.scale));
    txtOffset_->setText(numberText(setting.offset));
    spnInterval_->setValue(setting.intervalMs);
    spnTimeout_->setValue(setting.timeoutMs);
    spnRetries_->setValue(setting.retries);
}

// Takes the label from the form, so that messages use the wording on screen. A row whose label is
// not a QLabel, such as the test button's, gives an empty text.
QString frmDevice::labelOf(QWidget* field) const {
    const auto* label = qobject_cast<const QLabel*>(form_->labelForField(field));
    return label ? label->text() : QString();
}

DeviceSetting frmDevice::fieldsSetting() const {
    const bool tcp = comProtocol_->currentIndex() == 0;
    const QString host = txtHost_->text().trimmed();
    const QString serialPort = comSerialPort_->currentText().trimmed();
    // Named by the field to fill in, not by the address the fields make.
    if (tcp ? host.isEmpty() : serialPort.isEmpty())
        throw DeviceError(tcp ? QStringLiteral("请填写%1(设备的 IP 地址或主机名)。").arg(labelOf(txtHost_))
                              : QStringLiteral("请填写%1(例如 /dev/ttyUSB0)。").arg(labelOf(comSerialPort_)));
    const QString target = !tcp                ? serialPort
                         : host.contains(u':') ? QStringLiteral("[%1]:%2").arg(host).arg(spnPort_->value())
                                               : QStringLiteral("%1:%2").arg(host).arg(spnPort_->value());
    DeviceKeys keys;
    KeyLabels labels;
    // Disabled fields are read too, so the byte order is passed on even for a 16-bit format.
    for (const auto& [key, field] : keyFields_) {
        // Serial keys have no place in a TCP setting, though their hidden fields still hold
        // values.
        if (tcp && serialRows_.contains(field))
            continue;
        QString value;
        if (const auto* box = qobject_cast<const QComboBox*>(field))
            value = kept(box);
        else if (const auto* number = qobject_cast<const QSpinBox*>(field))
            value = QString::number(number->value());
        else
            value = static_cast<const QLineEdit*>(field)->text().trimmed();
        keys << std::pair{key, value};
        // With the labels at hand, an error about a key can name the field as the technician sees
        // it.
        labels.insert(key, labelOf(field));
    }
    return DeviceSetting::FromKeys(tcp ? DeviceProtocol::ModbusTcp : DeviceProtocol::ModbusRtu, target, keys, labels);
}

// The address follows every change, so that a field at fault shows at once.
void frmDevice::fieldsChanged() {
    // Hides label and field together. The values stay in the hidden fields, so switching the
    // protocol back and forth loses no entry.
    for (QWidget* field : networkRows_)
        form_->setRowVisible(field, comProtocol_->currentIndex() == 0);
    for (QWidget* field : serialRows_)
        form_->setRowVisible(field, comProtocol_->currentIndex() == 1);
    // Byte order across registers matters only where a value fills two of them, as uint32, int32
    // and float32 do.
    comOrder_->setEnabled(RegisterCount(*FormatFromName(kept(comFormat_))) == 2);
    // This runs on every keystroke, when entries are often incomplete, so an error goes into the
    // address box instead of a message window.
    try {
        txtUri_->setPlainText(fieldsSetting().ToUri());
    } catch (const DeviceError& error) {
        txtUri_->setPlainText(QStringLiteral("设置有误:%1").arg(error.Description()));
    }
}

void frmDevice::testConnection() {
    // What an earlier test found belongs to that test's setting.
    lblTestResult_->clear();
    try {
        // Read before the label and the button are touched: if the fields are at fault, the
        // exception leaves the result empty and the button ready.
        const DeviceSetting setting = fieldsSetting();
        lblTestResult_->setText(QStringLiteral("正在连接 %1…").arg(setting.Target()));
        // Stays disabled until testFinished or testFailed enables it again, so a second test
        // cannot be started from here while one is running.
        cmdTest_->setEnabled(false);
        tester_.StartTest(setting);
    } catch (const DeviceError& error) {
        ShowWindowMsg(error.Description());
    }
}

// Shows the raw registers beside the voltage, so that a wrong format, byte order or scale can be
// told from a wrong address.
void frmDevice::testFinished(const QVector<quint16>& registers, double voltage) {
    cmdTest_->setEnabled(true);
    lblTestResult_->setText(QStringLiteral("寄存器:%1\n电压:%2 mV").arg(registersText(registers), numberText(voltage)));
}

void frmDevice::testFailed(const QString& reason) {
    cmdTest_->setEnabled(true);
    lblTestResult_->setText(QStringLiteral("连接测试失败:%1").arg(reason));
}

// Closes the dialog only when the fields make a setting and it has been stored. After either
// failure the dialog stays open with its entries, and stored_ keeps its old value.
void frmDevice::accept() {
    DeviceSetting setting;
    try {
        setting = fieldsSetting();
    } catch (const DeviceError& error) {
        ShowWindowMsg(error.Description());
        return;
    }
    // StoreDevice reports failure by a text; an empty one means the setting was stored.
    if (const QString problem = StoreDevice(key_, setting); !problem.isEmpty()) {
        ShowWindowMsg(QStringLiteral("测量设备的设置没有保存:%1").arg(problem));
        return;
    }
    // A test may still be running, and its outcome has no use once the dialog closes.
    tester_.Cancel();
    stored_ = setting;
    QDialog::accept();
}
