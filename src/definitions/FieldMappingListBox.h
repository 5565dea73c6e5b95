#pragma once

#include "ui/base/BoundListBox.h"

#include <memory>

class DefnParams;

// The field-mapping list of a definition: one row per database field ("FieldNames") with the
// variable that fills it ("VariableNames"). The mappings live in the definition's own
// "DatabaseFieldsDetails" group, which the list changes in place.
class FieldMappingListBox : public BoundListBox {
    Q_OBJECT
public:
    explicit FieldMappingListBox(QWidget *parent = nullptr);

    virtual void AddMapping(int row, const QString &variableName);
    virtual void RemoveMapping(int row);
    // A renamed variable keeps its fields; answers whether any field was mapped to it.
    bool RenameVariable(const QString &from, const QString &to);
    void Refresh(const QString &data, const QString &name) override;
    virtual std::shared_ptr<DefnParams> GetFieldMappings() const;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    virtual void SetFieldMappings(const std::shared_ptr<DefnParams> &mappings);

    // The definition's group itself, not a copy; nullptr until set.
    std::shared_ptr<DefnParams> pFieldMappings;

signals:
    // After every AddMapping and RemoveMapping.
    void Changed();

private:
    static bool IsMapped(const QString &variable);
    void ShowUnmapped(int row);
    void RebuildMappings();

    // The group the rows were last filled from for a known (non-empty) field list. Only while
    // it is still pFieldMappings may the group be rewritten from the rows; otherwise a rewrite
    // would drop or overwrite mappings the rows never showed.
    bool RowsInStep() const;
    std::weak_ptr<DefnParams> pRowsGroup;
};
