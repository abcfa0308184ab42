// A small page that shows the bridge at work until the settings window arrives: it asks the
// service for the settings and lists the connection steps as they change.
const modes = { music: "Equaliser", cpu: "CPU cores", ambient: "Ambient", typing: "Typing" };
const steps = new Map();

function drawSteps() {
  const list = document.getElementById("steps");
  list.replaceChildren(
    ...[...steps.values()].map((s) => {
      const li = document.createElement("li");
      li.textContent = `${s.label}: ${s.state}${s.detail ? ` (${s.detail})` : ""}`;
      li.dataset.state = s.state;
      return li;
    }),
  );
}

glintry.on("step", (s) => {
  steps.set(s.id, s);
  drawSteps();
});
glintry.on("paused", (off) => {
  document.getElementById("status").textContent = off ? "Lights off" : "Lights on";
});
glintry.on("findStopped", () => {});

glintry
  .call("Settings")
  .then((s) => {
    document.getElementById("plays").textContent = `Plays: ${modes[s.plays] ?? s.plays}`;
    document.title = "glintry Pro";
  })
  .catch((e) => {
    document.getElementById("status").textContent = e.message;
  });
