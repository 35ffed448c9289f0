// Progress of the photon map's long operations, with nested sub-ranges: a light's photons fill its
// share of the whole, a file's photons the whole range.
#pragma once

#include <string>

namespace Zint::photonkit {

class ProgressMonitor {
public:
    virtual ~ProgressMonitor() = default;

    // Opens the sub-range of steps first..last as `width` of the whole, from the current position.
    void Begin(double first, double last, double width);
    void Update(double step);
    // Closes an open sub-range: the position moves to its end and is always reported.
    void Close();
    // Position 1, finished, always reported.
    void Finish();

    // Shows the position; called from the thread that drives the operation only.
    virtual void Report() = 0;

    double m_Start = 0.0;
    double m_Width = 1.0;
    double m_First = 0.0;
    double m_Last = 1.0;
    double m_Scale = 1.0;
    double m_MinStep = 0.01;
    std::string m_Label;
    double m_Position = 0.0;
    bool m_Finished = false;
    double m_LastReported = -2.0;
    bool m_Closed = true;

private:
    void ReportIfMoved();
    void ReportNow();
};

} // namespace Zint::photonkit
