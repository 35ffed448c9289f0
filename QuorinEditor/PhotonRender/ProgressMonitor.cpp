/*
 * Maps step counts onto a position between 0 and 1, and holds back a report until the position has
 * moved by m_MinStep, except in Close and Finish.
 */
#include "PhotonRender/ProgressMonitor.h"

namespace Zint::photonkit {

void ProgressMonitor::Begin(double first, double last, double width)
{
    m_Closed = false;
    m_Start = m_Position;
    m_Width = width;
    m_First = first;
    m_Last = last;
    // An empty range has nowhere to go until it is closed.
    m_Scale = last != first ? width / (last - first) : 0.0;
    ReportIfMoved();
}

void ProgressMonitor::Update(double step)
{
    // After Begin(0, 200, 0.5) at position 0.25, m_Scale is 0.0025 and step 100 gives 0.5.
    m_Position = (step - m_First) * m_Scale + m_Start;
    ReportIfMoved();
}

void ProgressMonitor::Close()
{
    if (m_Closed)
        return;
    m_Closed = true;
    m_Position = m_Start + m_Width;
    ReportNow();
}

void ProgressMonitor::Finish()
{
    m_Position = 1.0;
    m_Finished = true;
    ReportNow();
}

void ProgressMonitor::ReportIfMoved()
{
    // m_LastReported starts at -2, so a first check at position 0 already reports.
    if (m_Position - m_LastReported >= m_MinStep)
        ReportNow();
}

void ProgressMonitor::ReportNow()
{
    m_LastReported = m_Position;
    Report();
}

} // namespace Zint::photonkit
