#pragma once

class QWidget;

namespace ravset {

// Moves a top-level window so that its frame sits in the middle of the primary screen's
// free area (the program's windows open centred).
void CentreOnScreen(QWidget &window);

} // namespace ravset
