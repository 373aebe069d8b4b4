// The component's pen type, under a name that System.Windows.Media.Pen (and
// System.Drawing.Pen) cannot take in a WPF or Windows Forms project.
global using QelPen = Tavrex.Pen.Pen;
