#pragma once
// How a request's answer is judged while it arrives and when its wait is over: a complete
// frame that passes every check, a frame still arriving, or bytes that cannot be one.
#include <QByteArray>
#include <QString>

namespace ravset {

// What a request waits for.
enum class AnswerShape {
    Frame,     // a meter's answer: E5h, a short frame or a long frame
    Selection, // the answer to a selection by secondary address: E5h, and from more than one
               // meter a collision; it may come until the end of the slave response window
    TextLines, // a receiver's text reply, complete with its line feeds
    Raw,       // whatever comes within the wait (a free command's answer)
};

// Why the bytes of an answer are no usable frame.
enum class Damage {
    None,
    Checksum,  // the sum over C .. data is not the frame's CS byte
    StopByte,  // the last byte is not 16h
    Length,    // the byte count is not the one the frame announces, or no frame starts here
    Collision, // more than one slave answered a selection
};

// Words for a damage ("checksum", "stop byte", "length", "collision"), for log lines and the
// command-line tool.
QString DamageText(Damage damage);

struct AnswerJudgement {
    enum State {
        Incomplete, // could still become a complete frame
        Complete,   // a complete frame that passes every check
        Damaged,    // can never become one
    } state = Incomplete;
    Damage damage = Damage::None;
    bool acknowledge = false; // the complete answer is the single character E5h
};

// The bytes of an answer to a request to one meter. The checks of a long frame are the
// ones the decoder applies (CheckLongFrame: sum, stop byte, L + 6 bytes); a short frame is
// 10h C A CS 16h. Nothing counts as complete before its last byte is in.
AnswerJudgement JudgeFrameAnswer(const QByteArray &bytes);

// The bytes of an answer to a selection: one E5h is complete; anything else that arrived
// is a collision (the overlapping answers of several meters).
AnswerJudgement JudgeSelectionAnswer(const QByteArray &bytes);

// A text reply holds `lines` line feeds (one per command sent).
bool TextReplyComplete(const QByteArray &bytes, int lines);

// The slave response window of EN 13757-2 at `baud`, counted from the moment the request
// was handed to the line: the request's own bytes on the wire (11 bit times each), then
// 330 bit times and 50 ms in which a slave may still start its answer. 0 when the speed is
// not known (no shortening is possible).
int SlaveResponseWindowMs(int baud, int requestBytes);

} // namespace ravset
