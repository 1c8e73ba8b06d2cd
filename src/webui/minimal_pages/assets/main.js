// Shows the answer of one command and the last settings event, through the
// page API the web view injects.
(function () {
  const answer = document.getElementById("answer");
  const event = document.getElementById("event");
  const ipc = window.__MURMEX_IPC__;
  if (!ipc) {
    answer.textContent = "no connection to the program";
    return;
  }
  ipc.invoke("is_portable", {}).then(
    function (value) { answer.textContent = "is_portable = " + JSON.stringify(value); },
    function (error) { answer.textContent = "is_portable failed: " + JSON.stringify(error); }
  );
  ipc.listen("settings-changed", function (message) {
    event.textContent = message.event + " " + JSON.stringify(message.payload);
  });
})();
