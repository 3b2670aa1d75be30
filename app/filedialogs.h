#pragma once

// Whether Browse shows the system's own file dialog (filedialogs_<platform>.cpp). On Windows it
// does: Windows' dialog matches the filter in any letter case, as Windows' names are, and speaks
// Windows' language. On Linux a desktop's dialog may match *.IMG by case and miss map.img, so
// Qt's own dialog is shown, in the window's Hungarian.
bool UseSystemFileDialog();
