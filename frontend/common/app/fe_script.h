// A script that drives the frontend's pages, for tests and tools that run
// the whole program (the set-up word FESCRIPT=F).  One step a line, done in
// order, each once its condition holds; "#" starts a comment:
//
//   page NAME                    the top page is NAME.lay, fully shown, with
//                                no dialog open and nothing fading (a
//                                dialog fading in or out is open)
//   command NAME                 runs the command screen's command NAME
//   click CONTROL                a click on the top page's control (or one
//                                in its panels), once it is enabled (a
//                                button runs its command and goes where it
//                                leads); a name the page lacks is the bottom
//                                bar's button, clicked as "mouse" does
//   mouse CONTROL                the pointer moves to the middle of the
//                                control (the top page's, its panels' or
//                                the bottom bar's) and clicks there, through
//                                the event pump: what is in front takes it
//   hover CONTROL                the pointer moves to the middle of the
//                                control (found as for "mouse") and rests
//                                there, as the window tells a move
//   type TEXT                    TEXT's characters as the window system
//                                hands typed text to the window; the next
//                                step is tried in the same frame
//   press CONTROL                a click at the middle of the control (found
//                                as for "mouse") as the window system tells
//                                it, after what it told before (the keys of
//                                a "type" just done too)
//   key KEY                      a key press through the event pump: ESCAPE,
//                                ENTER, SPACE, BACKSPACE or one character
//   focus off|on                 the window loses (or gets back) the focus,
//                                as the window system tells the program
//   goto PAGE                    goes to PAGE in the top layer
//   index ACCESSOR N             sets a list accessor's index
//   choose ACCESSOR VALUE        selects the item whose car model code, track
//                                file name or item text is VALUE
//   text ACCESSOR TEXT           a text accessor's text; a list of texts
//                                gets TEXT added and selected
//   wait ingame                  the network session is in a game
//   wait players N               the session lists at least N players
//   wait canplay                 the command screen allows the race start
//   wait cannotplay              ... does not allow it
//   wait dialog TEXT             the top shown dialog reads TEXT
//   wait open CONTROL            the combo box CONTROL (on the top page or
//                                in its panels) has its list open;
//   wait closed CONTROL          ... closed
//   wait hidden CONTROL          the control (the top page's, its panels'
//   wait disabled CONTROL        or the bottom bar's) shows hidden or
//   wait shown CONTROL           disabled, or is there and not hidden, the
//                                page quiet as for "page"
//   wait field ACCESSOR KEY TEXT the accessor's field KEY reads TEXT
//   wait text ACCESSOR TEXT      the text accessor's text is TEXT
//   wait item ACCESSOR N TEXT    the list accessor's item N reads TEXT
//   wait index ACCESSOR N        the list accessor's index is N
//   wait help TEXT               a control of the top page, its panels or
//                                the bottom bar shows its help text, and
//                                it reads TEXT
//   wait chat TEXT               the chat boxes' lines hold TEXT (their
//                                word-wrapped lines one blank apart)
//   wait run N                   N - 1 Runs have ended (this is the Nth)
//   answer TEXT                  clicks the first answer (OK, Yes) of the
//                                shown dialog that reads TEXT (blanks
//                                aside), its name field as it stands
//   sleep SECONDS                SECONDS (at most 20) have passed since the
//                                step before was done
//   shot FILE                    saves the shown frame to FILE
//   back                         goes back one page
//   quit                         leaves the frontend (no race)
//   marketclock N                the used-car market's clock reads N from
//                                here until the script stops (its steps
//                                still draw apart: repeatable markets)
//   close                        the window is closed, as by its close
//                                button (the program then ends as Quit
//                                ends it)
//
// Each step done prints "Frontend script: <line>"; the end prints
// "Frontend script: done".  A step that has not come true in 30 seconds
// (from the step before, or from the first frame of the Run it waits in)
// prints "Frontend script: stuck at line N: <line>" and leaves the
// frontend.  Every Run's set-up stream is written to "<file>.stream<N>"
// (N from 1, the stream's words as little-endian bytes).  Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loads the script and installs it as the frontend's global update hook.
// False (reported) when the file cannot be read or a line is not a step.
bool FEScript_Start(const std::string& file);
void FEScript_Stop();
bool FEScript_Active();
// A Run ended with its result and stream: the stream is written and the
// result printed ("Frontend run N returned R").
void FEScript_RunEnded(int32_t result, const std::vector<uint32_t>& words);
// Parses a script's text; false with the bad line's number in *badLine.
bool FEScript_Parse(const std::string& text, std::vector<std::vector<std::string>>* steps, int32_t* badLine);
