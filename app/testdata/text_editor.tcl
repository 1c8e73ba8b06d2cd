# Another program on the desktop for the desktop program's tests: a one-line
# text editor whose whole text is selected and has the keyboard. Copy and
# paste go through the X clipboard as in any editor (Ctrl+C, Ctrl+V), and a
# paste replaces the selection. It prints "ready" once it has the focus and
# "text: ..." after every paste, so the test reads what it holds.
# Arguments: the text, the window's geometry (WxH+X+Y).
lassign $argv text geometry
wm title . "Text editor"
wm geometry . $geometry
text .t -font {{DejaVu Sans} 13} -wrap word -undo 0 -exportselection 1 -inactiveselectbackground #c3d7ff
pack .t -fill both -expand 1
.t insert end $text
.t tag add sel 1.0 end-1c
.t mark set insert end-1c

proc report {} {
  puts "text: [.t get 1.0 end-1c]"
  flush stdout
}
# Tk itself adds the clipboard's text at the cursor and keeps the selection
# on X11; editors elsewhere put it in the selection's place.
bind .t <<Paste>> {
  catch {%W delete sel.first sel.last}
  if {![catch {::tk::GetSelection %W CLIPBOARD} pasted]} {
    %W insert insert $pasted
  }
  report
  break
}

# Every key that reaches the editor, for the test's transcript.
bind .t <Key> {+puts "key: %K (state %s)"; flush stdout}
tkwait visibility .t
focus -force .t
update
puts ready
flush stdout
