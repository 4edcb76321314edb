// Without Qt there is no window: the notice always goes to the terminal (see
// ReportNotice.h).
#include "reportsender/ReportNotice.h"

namespace reportsender {

bool ShowNoticeWindow(const Notice&, int&, char**)
{
    return false;
}

} // namespace reportsender
