// Shows the answer of one command, the last settings event and one setting,
// through the page API the web view injects. The setting is read again on
// every settings event, wherever the change came from. Once set up, the page
// starts the keyboard input synthesis that pasting and typing go through, as
// the main window's page must.
(function () {
  const answer = document.getElementById("answer");
  const event = document.getElementById("event");
  const startHidden = document.getElementById("start-hidden");
  const ipc = window.__MURMEX_IPC__;
  if (!ipc) {
    answer.textContent = "no connection to the program";
    return;
  }
  function showSettings() {
    ipc.invoke("get_app_settings", {}).then(
      function (settings) {
        startHidden.checked = Boolean(settings.start_hidden);
        startHidden.disabled = false;
      },
      function (error) { event.textContent = "settings unreadable: " + JSON.stringify(error); }
    );
  }
  ipc.invoke("is_portable", {}).then(
    function (value) { answer.textContent = "is_portable = " + JSON.stringify(value); },
    function (error) { answer.textContent = "is_portable failed: " + JSON.stringify(error); }
  );
  ipc.listen("settings-changed", function (message) {
    event.textContent = message.event + " " + JSON.stringify(message.payload);
    showSettings();
  });
  startHidden.addEventListener("change", function () {
    ipc.invoke("change_start_hidden_setting", { enabled: startHidden.checked }).catch(function (error) {
      event.textContent = "start hidden not changed: " + JSON.stringify(error);
    });
  });
  showSettings();
  ipc.invoke("initialize_input_synthesis", {}).catch(function (error) {
    event.textContent = "input synthesis not started: " + JSON.stringify(error);
  });
})();
