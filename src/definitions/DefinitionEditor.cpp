/*
 * Keeps one editor factory for the whole program in a function-local static, so SetFactory,
 * Available and Make all read and replace the same object.
 */
#include "definitions/DefinitionEditor.h"

namespace {

DefinitionEditor::Factory &editorFactory()
{
    static DefinitionEditor::Factory factory;
    return factory;
}

}

void DefinitionEditor::SetFactory(Factory factory)
{
    editorFactory() = std::move(factory);
}

bool DefinitionEditor::Available()
{
    return bool(editorFactory());
}

QWidget *DefinitionEditor::Make(Definition *definition, const QString &title)
{
    return editorFactory() ? editorFactory()(definition, title) : nullptr;
}
