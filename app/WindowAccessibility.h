#pragma once

class TForm1;

// What a screen reader needs of the main window beyond what Qt gives: every
// field named after its label (the label made its buddy where it stands
// beside the field, a name of its own elsewhere), the grid and the pages
// named, and the window itself exposed as a window with its caption rather
// than as a plain pane.
namespace WindowAccessibility {

void setUp(TForm1 &form);

} // namespace WindowAccessibility
