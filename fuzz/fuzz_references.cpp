// The reference handler on a letter with references: the letter's text in, with a value taken
// from the message (which the letter may use as a variable), resolved as the letter's body (its
// images embedded or shown, as the fuzzer chooses), as a header line and as an address line,
// and its references listed. The message is a fixture; the script library answers with the
// script's input, as a user's script may build HTML of its own.
#include "FuzzSupport.h"
#include "common/FileTypes.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "notification/NotificationAttachment.h"
#include "notification/ReferenceHandler.h"
#include "scripts/IScriptRunner.h"

#include <QFile>

namespace {

class EchoScripts : public IScriptRunner {
public:
    QString RunScript(const QString &, const std::optional<QString> &, const QString &input) override { return input; }
};

void Constant(VariablesParams &variables, const QString &name, const QString &value)
{
    auto variable = std::make_shared<VariableParams>(name);
    variable->SetAttribute("VariableName", name);
    variable->SetAttribute("EmailFieldName", QStringLiteral("Constant"));
    variable->SetAttribute("ConstantString", value);
    variables.SetAttribute(name, variable);
}

Email *message = nullptr;

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start();
    FileTypes::_Initialize();
    gError = new Errors();
    gSFDelimiter = QStringLiteral("/");
    QFile fixture(QStringLiteral(TB_FIXTURES "/email/nested-multipart.eml"));
    if (!fixture.open(QIODevice::ReadOnly))
        __builtin_trap();
    message = new Email(nullptr, 1, fixture.readAll());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool embed = input.ConsumeBool();
    const std::string value = input.ConsumeRandomLengthString(256);
    const std::string letterBytes = input.ConsumeRemainingBytesAsString();
    const QString letter = QString::fromUtf8(letterBytes.data(), qsizetype(letterBytes.size()));

    static EchoScripts scripts;
    ReferenceHandler handler;
    handler.SetScriptRunner(&scripts);
    VariablesParams variables{"VariablesDetails"};
    Constant(variables, QStringLiteral("Name"), QStringLiteral("Tom & \"Jerry\" <b>"));
    Constant(variables, QStringLiteral("Items[]"), QStringLiteral("a\rb\rc"));
    Constant(variables, QStringLiteral("Value"), QString::fromUtf8(value.data(), qsizetype(value.size())));
    RecordDictionary record;
    record.Value(QStringLiteral("Qty[]"), QStringLiteral("5") + kSubFieldSeparator + QStringLiteral("7"));
    record.Value(QStringLiteral("Html"), QStringLiteral("<i>&"));

    NotificationAttachments attachments;
    NotificationAttachments images;
    AttachmentCache cache;
    (void)handler.ProcessBodyReferences(letter, &record, variables, *message, embed, attachments, images, cache);
    (void)handler.ProcessHeaderReferences(letter, &record, variables, *message);
    try {
        (void)handler.ProcessAddressReferences(letter, &record, variables, *message, QStringLiteral("to"));
    } catch (const NotificationEmailException &) {
    }
    QString variableNames, fieldNames, scriptNames;
    handler.ExtractReferences(letter, variableNames, fieldNames, scriptNames);
    return 0;
}
