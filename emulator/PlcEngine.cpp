/*
 * Turns one request frame into a reply plan: the frame is parsed, numbered and carried out on the
 * memory, and the fault injector then shapes the resulting content into what is sent.
 */
#include "PlcEngine.h"

#include "FaultInjector.h"
#include "FrameCodec.h"
#include "MemoryImage.h"
#include "PlcErrors.h"
#include "PlcRequest.h"

PlcEngine::PlcEngine(MemoryImage &memory, const FaultInjector &faults)
    : memory_(memory), faults_(faults)
{
}

bool PlcEngine::answer(const QByteArray &frame, ReplyPlan *plan)
{
    PlcRequest request;
    if (!FrameCodec::parseRequest(frame, &request))
        return false;
    // Counted before planning, so the first request is number 1. carryOut() runs before plan() is
    // entered, so the memory changes whatever faults the reply gets.
    ++requests_;
    *plan = faults_.plan(requests_, carryOut(request));
    return true;
}

ReplyContent PlcEngine::carryOut(const PlcRequest &request)
{
    ReplyContent reply;
    reply.station_text = request.station_text;
    reply.command_text = request.command_text;
    reply.error_field = FrameCodec::errorField(request.error);
    // A rejected request never touches the memory; its reply has the echoed texts and the error
    // field but no data.
    if (request.error != PlcErrors::None)
        return reply;
    switch (request.command) {
    case PlcRequest::ReadBytes:
        reply.data = memory_.read(request.station, request.address, request.count);
        break;
    case PlcRequest::WriteBytes:
        memory_.write(request.station, request.address, request.data);
        break;
    case PlcRequest::SetBit:
    case PlcRequest::ResetBit:
        memory_.writeBit(request.station, request.address, request.command == PlcRequest::SetBit);
        break;
    case PlcRequest::Unknown:
        break;
    }
    return reply;
}
