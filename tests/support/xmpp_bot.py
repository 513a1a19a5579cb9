"""A second XMPP client for the engine's tests, run by /usr/bin/python3 with slixmpp.

Usage: xmpp_bot.py JID PASSWORD HOST PORT RESOURCE...
Logs in once per resource, prints {"event": "ready"} when all are online, then reads one
JSON command per line on standard input and prints one JSON event per line for every
stanza it receives. Commands name the resource that acts ("as", default the first):
  {"op": "message", "to": J, "body": T}
  {"op": "presence", "show": S, "status": T, "type": "unavailable"}
  {"op": "subscribe" | "subscribed" | "unsubscribed", "to": J}
  {"op": "ping", "to": J}          -> {"event": "pong", "to": J, "ok": bool}
  {"op": "disco", "to": J}         -> {"event": "disco", "to": J, "features": [...]}
  {"op": "flood", "to": J, "count": N, "prefix": P, "pause": S}
                                   -> N messages "P0" .. "P(N-1)", S seconds apart
Chat states arrive as {"event": "chatstate", "state": S} as well, receipts for the bot's
messages (it asks for them, and answers requests) as {"event": "receipt", "id": I}.
  {"op": "quit"}
"""

import asyncio
import json
import logging
import sys

import slixmpp


def emit(**fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Bot(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ready):
        super().__init__(jid, password)
        self.ready = ready
        # The test decides about subscriptions itself.
        self.auto_authorize = None
        self.auto_subscribe = False
        self["feature_mechanisms"].unencrypted_plain = True
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0199")
        self.register_plugin("xep_0085")
        # Answers receipt requests and asks for receipts on what it sends.
        self.register_plugin("xep_0184", {"auto_ack": True, "auto_request": True})
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)
        self.add_event_handler("presence", self.on_presence)
        self.add_event_handler("roster_update", self.on_roster)
        self.add_event_handler("chatstate", self.on_chatstate)
        self.add_event_handler("receipt_received", self.on_receipt)

    async def on_start(self, _):
        await self.get_roster()
        self.send_presence()
        self.ready.set_result(True) if not self.ready.done() else None

    def on_message(self, msg):
        states = [s for s in ("active", "composing", "paused", "inactive", "gone")
                  if msg.xml.find("{http://jabber.org/protocol/chatstates}" + s) is not None]
        emit(event="message", to=str(msg["to"]), frm=str(msg["from"]), type=msg["type"],
             body=msg["body"], states=states)

    def on_receipt(self, msg):
        emit(event="receipt", frm=str(msg["from"]), id=msg["receipt"])

    def on_chatstate(self, msg):
        emit(event="chatstate", frm=str(msg["from"]), state=msg["chat_state"])

    def on_presence(self, pres):
        emit(event="presence", to=str(pres["to"]), frm=str(pres["from"]), type=pres["type"],
             show=pres["show"], status=pres["status"])

    def on_roster(self, iq):
        items = iq["roster"]["items"]
        emit(event="roster", items={str(j): v["subscription"] for j, v in items.items()})


async def main():
    jid, password, host, port = sys.argv[1:5]
    resources = sys.argv[5:]
    loop = asyncio.get_running_loop()
    bots = {}
    for resource in resources:
        ready = loop.create_future()
        bot = Bot(jid + "/" + resource, password, ready)
        bot.connect((host, int(port)), disable_starttls=True)
        bots[resource] = bot
    await asyncio.wait_for(asyncio.gather(*(b.ready for b in bots.values())), 30)
    emit(event="ready")

    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        command = json.loads(line)
        op = command["op"]
        bot = bots[command.get("as", resources[0])]
        if op == "quit":
            break
        if op == "message":
            bot.send_message(mto=command["to"], mbody=command["body"], mtype="chat")
        elif op == "presence":
            bot.send_presence(pshow=command.get("show"), pstatus=command.get("status"),
                              ptype=command.get("type"))
        elif op == "flood":
            pause = float(command.get("pause", 0))
            for i in range(int(command["count"])):
                bot.send_message(mto=command["to"], mbody=command.get("prefix", "") + str(i),
                                 mtype="chat")
                await asyncio.sleep(pause)
        elif op in ("subscribe", "subscribed", "unsubscribed"):
            bot.send_presence(pto=command["to"], ptype=op)
        elif op == "ping":
            try:
                await bot["xep_0199"].ping(jid=command["to"], timeout=10)
                emit(event="pong", to=command["to"], ok=True)
            except Exception as error:  # noqa: BLE001 - the test reads the outcome
                emit(event="pong", to=command["to"], ok=False, error=str(error))
        elif op == "disco":
            try:
                info = await bot["xep_0030"].get_info(jid=command["to"], timeout=10)
                emit(event="disco", to=command["to"],
                     features=sorted(info["disco_info"]["features"]))
            except Exception as error:  # noqa: BLE001 - the test reads the outcome
                emit(event="disco", to=command["to"], error=str(error))
        emit(event="done", op=op)
    for bot in bots.values():
        bot.disconnect()
    await asyncio.sleep(0.2)


if __name__ == "__main__":
    logging.basicConfig(level=logging.CRITICAL)
    asyncio.run(main())
