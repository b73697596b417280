// SPDX-License-Identifier: MIT

// What assistive technologies (screen readers, through AT-SPI) get of the
// form: its controls in reading order, every label's text through the
// text interface as well as its name, and the attribute boxes as read-only
// check boxes.
#ifndef CALVARO_WINDOW_ACCESSIBLEFORM_H_
#define CALVARO_WINDOW_ACCESSIBLEFORM_H_

namespace calvaro::window {

// Registers the form's accessible interfaces with Qt, once; they apply to
// a FormPanel and the labels and check boxes on it.
void InstallAccessibleForm();

}  // namespace calvaro::window

#endif  // CALVARO_WINDOW_ACCESSIBLEFORM_H_
