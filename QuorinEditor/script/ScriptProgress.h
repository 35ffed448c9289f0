// The script progress dialog: a status line, a bar, ten caption/value rows and a Stop button. The
// factory makes the one the editor shows; the headless default logs its texts.
#pragma once

#include <memory>
#include <string>

namespace Zint {

class IScriptProgressDialog {
public:
    static constexpr int kRows = 10;
    virtual ~IScriptProgressDialog() = default;
    virtual void SetStatusText(const char* text) = 0;
    virtual void SetProgress(float percent) = 0;
    // Rows 1 to kRows.
    virtual void SetRowCaption(int row, const char* text) = 0;
    virtual void SetRowValue(int row, const char* text) = 0;
    virtual bool IsStopRequested() const = 0;
};

// Keeps every text; the Stop button is pressed through RequestStop.
class HeadlessProgressDialog : public IScriptProgressDialog {
public:
    void SetStatusText(const char* text) override { m_status = text; }
    void SetProgress(float percent) override { m_percent = percent; }
    void SetRowCaption(int row, const char* text) override { m_captions[row - 1] = text; }
    void SetRowValue(int row, const char* text) override { m_values[row - 1] = text; }
    bool IsStopRequested() const override { return m_stop; }
    void RequestStop() { m_stop = true; }

    std::string m_status;
    float m_percent = 0.0f;
    std::string m_captions[kRows];
    std::string m_values[kRows];
    bool m_stop = false;
};

using ProgressDialogFactory = std::unique_ptr<IScriptProgressDialog> (*)();
// Null restores the headless default.
void SetProgressDialogFactory(ProgressDialogFactory factory);
std::unique_ptr<IScriptProgressDialog> CreateProgressDialog();

} // namespace Zint
